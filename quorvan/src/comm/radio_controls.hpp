#pragma once
// One row per level, switch and USB level the program sets and reads: its
// bytes on the wire and how its value travels. Adding a control is one row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comm/radio_types.hpp"

namespace quorvan {

enum class ControlForm : std::uint8_t {
    Level,        // 14 xx, two BCD bytes 0..255
    Byte,         // 16 xx, one raw byte (preamp, AGC)
    Switch,       // one byte 00/01 after the sub-command
    Attenuation,  // 11 with 20 (20 dB) or 00, no sub-command
    UsbLevel,     // 1A 05 00 xx, two BCD bytes
};

struct RadioControl {
    RadioCommand::Tag command;
    RadioEvent::Tag event;
    std::uint8_t cmd;
    std::uint8_t sub;  // UsbLevel: the item after 1A 05 00
    ControlForm form;
    bool coalesced;      // only the last of several waiting writes goes out
    bool read_in_cycle;  // in this order, after the VFO reads
};

namespace control_rows {
using CT = RadioCommand::Tag;
using ET = RadioEvent::Tag;
using CF = ControlForm;
inline constexpr std::array kRows{
    RadioControl{CT::SetAfGain, ET::AfGain, 0x14, 0x01, CF::Level, true, true},
    RadioControl{CT::SetRfGain, ET::RfGain, 0x14, 0x02, CF::Level, true, true},
    RadioControl{CT::SetSquelch, ET::Squelch, 0x14, 0x03, CF::Level, true, true},
    RadioControl{CT::SetRfPower, ET::RfPower, 0x14, 0x0A, CF::Level, true, true},
    RadioControl{CT::SetMicGain, ET::MicGain, 0x14, 0x0B, CF::Level, true, true},
    RadioControl{CT::SetCompLevel, ET::CompLevel, 0x14, 0x0E, CF::Level, true, true},
    RadioControl{CT::SetMonitorLevel, ET::MonitorLevel, 0x14, 0x15, CF::Level, true, true},
    RadioControl{CT::SetPreamp, ET::Preamp, 0x16, 0x02, CF::Byte, false, true},
    RadioControl{CT::SetAttenuator, ET::Attenuator, 0x11, 0x00, CF::Attenuation, false, true},
    RadioControl{CT::SetAgc, ET::Agc, 0x16, 0x12, CF::Byte, false, true},
    RadioControl{CT::SetTuner, ET::Tuner, 0x1C, 0x01, CF::Switch, false, true},
    RadioControl{CT::SetUsbRxLevel, ET::UsbRxLevel, 0x1A, 0x60, CF::UsbLevel, true, true},
    RadioControl{CT::SetUsbTxLevel, ET::UsbTxLevel, 0x1A, 0x65, CF::UsbLevel, true, true},
    RadioControl{CT::SetNoiseBlanker, ET::NoiseBlanker, 0x16, 0x22, CF::Switch, false, true},
    RadioControl{CT::SetNoiseReduction, ET::NoiseReduction, 0x16, 0x40, CF::Switch, false, true},
    RadioControl{CT::SetNoiseBlankerLevel, ET::NoiseBlankerLevel, 0x14, 0x12, CF::Level, true, true},
    RadioControl{CT::SetNoiseReductionLevel, ET::NoiseReductionLevel, 0x14, 0x06, CF::Level, true, true},
};
}  // namespace control_rows
inline constexpr const auto& kRadioControls = control_rows::kRows;

const RadioControl* control_for_command(RadioCommand::Tag tag);
const RadioControl* control_for_event(RadioEvent::Tag tag);

// The set frame for `value` (switches take its lowest bit).
std::vector<std::uint8_t> control_frame(const RadioControl& c, std::uint8_t civ_address, std::uint8_t value);

struct ControlRead {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t size = 0;
};
// What follows FE FE a E0 in the read of `c`.
constexpr ControlRead control_read(const RadioControl& c) {
    switch (c.form) {
        case ControlForm::Attenuation: return {{c.cmd}, 1};
        case ControlForm::UsbLevel: return {{c.cmd, 0x05, 0x00, c.sub}, 4};
        default: return {{c.cmd, c.sub}, 2};
    }
}

// The row this frame from the radio answers, if any.
const RadioControl* control_for_reply(std::span<const std::uint8_t> frame);
// Its event; none for a frame too short for the row's form.
std::optional<RadioEvent> parse_control(const RadioControl& c, std::span<const std::uint8_t> frame);

}  // namespace quorvan
