#pragma once
// The App's side of the radio's controls: one row per row of kRadioControls,
// in the order the settings are saved and the state is pushed. A row's
// default is its field's initial value in App.
#include <array>

#include "comm/radio_controls.hpp"
#include "gui/app/app.hpp"

namespace quorvan {

struct ControlField {
    RadioCommand::Tag command;  // its row in kRadioControls
    const char* settings_key;
    std::uint8_t App::*level;  // levels and raw bytes
    bool App::*flag;           // switches
    const char* slider_label;  // its slider in the levels window, if any
};

namespace control_field_rows {
using CT = RadioCommand::Tag;
inline constexpr std::array kRows{
    ControlField{CT::SetAfGain, "af_gain", &App::af_gain, nullptr, "slider_af_gain"},
    ControlField{CT::SetRfGain, "rf_gain", &App::rf_gain, nullptr, "slider_rf_gain"},
    ControlField{CT::SetSquelch, "squelch", &App::squelch, nullptr, "slider_squelch"},
    ControlField{CT::SetMicGain, "mic_gain", &App::mic_gain, nullptr, "slider_microphone"},
    ControlField{CT::SetRfPower, "rf_power", &App::rf_power, nullptr, "slider_rf_power"},
    ControlField{CT::SetCompLevel, "comp_level", &App::comp_level, nullptr, "slider_compressor"},
    ControlField{CT::SetMonitorLevel, "monitor_level", &App::monitor_level, nullptr, "slider_monitor"},
    ControlField{CT::SetPreamp, "preamp", &App::preamp, nullptr, nullptr},
    ControlField{CT::SetAttenuator, "attenuator", nullptr, &App::attenuator, nullptr},
    ControlField{CT::SetAgc, "agc", &App::agc, nullptr, nullptr},
    ControlField{CT::SetTuner, "tuner", nullptr, &App::tuner, nullptr},
    ControlField{CT::SetNoiseBlanker, "noise_blanker", nullptr, &App::noise_blanker, nullptr},
    ControlField{CT::SetNoiseReduction, "noise_reduction", nullptr, &App::noise_reduction, nullptr},
    ControlField{CT::SetNoiseBlankerLevel, "noise_blanker_level", &App::noise_blanker_level, nullptr, "slider_nb"},
    ControlField{CT::SetNoiseReductionLevel, "noise_reduction_level", &App::noise_reduction_level, nullptr,
                 "slider_nr"},
    ControlField{CT::SetUsbRxLevel, "usb_rx_level", &App::usb_rx_level, nullptr, "slider_usb_rx_volume"},
    ControlField{CT::SetUsbTxLevel, "usb_tx_level", &App::usb_tx_level, nullptr, "slider_usb_tx_modulation"},
};
}  // namespace control_field_rows
inline constexpr const auto& kControlFields = control_field_rows::kRows;
static_assert(kControlFields.size() == kRadioControls.size(), "one App field per radio control");

inline const ControlField* control_field(RadioCommand::Tag command) {
    for (const ControlField& f : kControlFields)
        if (f.command == command) return &f;
    return nullptr;
}

inline const RadioControl& radio_control_of(const ControlField& f) { return *control_for_command(f.command); }

// USB levels are pushed and saved apart from the others, after the scope.
inline bool is_usb_level(const ControlField& f) { return radio_control_of(f).form == ControlForm::UsbLevel; }

// The command that sets the radio to the App's value of `f`.
inline RadioCommand control_command(const App& app, const ControlField& f) {
    return f.level ? RadioCommand::with_value(f.command, app.*f.level)
                   : RadioCommand::with_switch(f.command, app.*f.flag);
}

}  // namespace quorvan
