#pragma once
// Messages and radio knowledge shared by the link threads and the GUI.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ_frame.hpp"

namespace quorvan {

// The radio's own mode numbers; the program knows no others (there is no 4).
enum class OperatingMode : std::uint8_t { Lsb = 0, Usb = 1, Am = 2, Cw = 3, Fm = 5 };
std::optional<OperatingMode> operating_mode_from_byte(std::uint8_t b);
// "Lsb", "Usb", "Am", "Cw", "Fm".
std::string_view operating_mode_name(OperatingMode m);
// "LSB", "USB", "AM", "CW", "FM": as the panels show it and the settings and
// memories store it.
const char* operating_mode_text(OperatingMode mode);
// The mode whose text is exactly this one (case matters); none for any other
// text, where each reader chooses its own fallback.
std::optional<OperatingMode> operating_mode_from_text(std::string_view text);

enum class ConnectionMode : std::uint8_t { Local, Server, Client };

enum class RadioModel : std::uint8_t { Ic7300, Ic705, Ic9700, Ic7100, Ic7610 };

struct RadioTraits {
    RadioModel model;
    std::string_view name;  // stored under selected_radio: "IC-7300", ...
    std::uint8_t civ_address;
    std::uint64_t top_frequency_hz;
    std::uint32_t default_baud_rate;  // when no baud rate is stored
};

inline constexpr std::uint64_t kBottomFrequencyHz = 30'000;

// The spans the scope is set to and reports: the full width shown, the
// selector's label, and the half width the radio is given and sends back.
struct ScopeSpan {
    std::uint32_t full_span_hz;
    const char* label;
    std::uint32_t half_span_hz;
};
inline constexpr std::array<ScopeSpan, 8> SCOPE_SPANS{{
    {5000, "±2.5 kHz", 2500},
    {10000, "±5.0 kHz", 5000},
    {20000, "±10 kHz", 10000},
    {50000, "±25 kHz", 25000},
    {100000, "±50 kHz", 50000},
    {200000, "±100 kHz", 100000},
    {500000, "±250 kHz", 250000},
    {1000000, "±500 kHz", 500000},
}};
// The row of this full or half span; none for a width not in the table.
constexpr const ScopeSpan* scope_span_of_full(std::uint32_t full_hz) {
    for (const ScopeSpan& s : SCOPE_SPANS)
        if (s.full_span_hz == full_hz) return &s;
    return nullptr;
}
constexpr const ScopeSpan* scope_span_of_half(std::uint32_t half_hz) {
    for (const ScopeSpan& s : SCOPE_SPANS)
        if (s.half_span_hz == half_hz) return &s;
    return nullptr;
}

// Samples that make a sweep complete (the radio sends 500 a sweep); also the
// width of the waterfall before its first line.
inline constexpr std::size_t kScopeSweepSize = 475;

const RadioTraits& radio_traits(RadioModel m);
std::optional<RadioModel> radio_model_from_name(std::string_view name);
// Top frequency of the model with this CI-V address (the smallest top when unknown).
std::uint64_t top_frequency_for_address(std::uint8_t civ_address);
const std::vector<RadioTraits>& all_radio_models();

// GUI (and virtual ports) -> link thread. One tag byte, two one-byte values,
// a 32-bit span and a 64-bit frequency, and where it came from.
struct RadioCommand {
    enum class Tag : std::uint8_t {
        SetFrequency = 0, SetMode = 1, SetDataMode = 2, SetPtt = 3, SelectVfo = 4,
        ExchangeVfo = 5, EqualizeVfo = 6, SetSplit = 7, SetAfGain = 8, SetRfGain = 9,
        SetSquelch = 10, SetMicGain = 11, SetRfPower = 12, SetCompLevel = 13,
        SetMonitorLevel = 14, SetPreamp = 15, SetAttenuator = 16, SetAgc = 17, SetTuner = 18,
        SetNoiseBlanker = 19, SetNoiseReduction = 20, SetNoiseBlankerLevel = 21,
        SetNoiseReductionLevel = 22, SetScope = 23, SetScopeSpan = 24, SetPower = 25,
        SetUsbRxLevel = 26, SetUsbTxLevel = 27, Shutdown = 28,
    };
    Tag tag = Tag::Shutdown;
    std::uint8_t value = 0;   // level, switch (lowest bit), raw byte, VFO number, mode
    std::uint8_t value2 = 0;  // SetMode's filter
    std::uint32_t span = 0;   // SetScopeSpan, full width in Hz
    std::uint64_t frequency = 0;
    // Sent by a virtual port: the engine reports the radio's acknowledgement
    // of it as the radio's own report, so outside software reads it back.
    bool from_port = false;

    static RadioCommand set_frequency(std::uint64_t hz) { return {Tag::SetFrequency, 0, 0, 0, hz, false}; }
    static RadioCommand set_mode(OperatingMode m, std::uint8_t filter) {
        return {Tag::SetMode, static_cast<std::uint8_t>(m), filter, 0, 0, false};
    }
    static RadioCommand with_value(Tag t, std::uint8_t v) { return {t, v, 0, 0, 0, false}; }
    static RadioCommand with_switch(Tag t, bool on) {
        return {t, static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0, false};
    }
    static RadioCommand set_scope_span(std::uint32_t hz) { return {Tag::SetScopeSpan, 0, 0, hz, 0, false}; }
    static RadioCommand plain(Tag t) { return {t, 0, 0, 0, 0, false}; }
    RadioCommand from_virtual_port() const {
        RadioCommand c = *this;
        c.from_port = true;
        return c;
    }
    bool operator==(const RadioCommand&) const = default;
};

// Link thread -> GUI and every virtual port. Each receiver owns its copy.
struct RadioEvent {
    enum class Tag : std::uint8_t {
        Frequency = 0, Mode = 1, ActiveVfo = 2, Split = 3, Meter = 4, Transmit = 5, AfGain = 6,
        RfGain = 7, Squelch = 8, RfPower = 9, MicGain = 10, CompLevel = 11, MonitorLevel = 12,
        Preamp = 13, Attenuator = 14, Agc = 15, Tuner = 16, NoiseBlanker = 17, NoiseReduction = 18,
        NoiseBlankerLevel = 19, NoiseReductionLevel = 20, ScopeWave = 21, ScopeSpan = 22,
        UsbRxLevel = 23, UsbTxLevel = 24, Status = 25,
    };
    Tag tag = Tag::Status;
    std::uint64_t frequency = 0;  // Frequency
    std::uint32_t span = 0;       // ScopeSpan, full width in Hz
    std::uint8_t value = 0;       // levels, raw bytes, meter value, VFO (0 A, 1 B)
    std::uint8_t kind = 0;        // Meter: the 15 sub-command
    std::uint8_t mode = 0;        // Mode: the OperatingMode byte
    std::uint8_t filter = 0;      // Mode
    bool on = false;              // switches, Mode's data flag
    std::vector<std::uint8_t> wave;  // ScopeWave samples
    std::string text;                // Status

    static RadioEvent status(std::string t) {
        RadioEvent e;
        e.tag = Tag::Status;
        e.text = std::move(t);
        return e;
    }
    bool operator==(const RadioEvent&) const = default;
};

}  // namespace quorvan

#include <functional>
namespace quorvan {
// Lets any thread ask the GUI for a repaint of the main window.
struct RepaintHandle {
    std::function<void()> request;
    void operator()() const {
        if (request) request();
    }
};
}  // namespace quorvan
