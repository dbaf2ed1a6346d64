/*
 * Converts modes and radio models to and from the bytes, texts and addresses that stand for them.
 * The model lookups all read one table, built on first use and constant afterwards, so references
 * into it stay valid while the program runs.
 */
#include "comm/radio_types.hpp"

#include <algorithm>

namespace quorvan {

// The check comes before the cast, so 4 or anything above 5 never becomes a mode; parse_mode then
// drops the frame.
std::optional<OperatingMode> operating_mode_from_byte(std::uint8_t b) {
    switch (b) {
        case 0: case 1: case 2: case 3: case 5: return static_cast<OperatingMode>(b);
        default: return std::nullopt;
    }
}

std::string_view operating_mode_name(OperatingMode m) {
    switch (m) {
        case OperatingMode::Lsb: return "Lsb";
        case OperatingMode::Usb: return "Usb";
        case OperatingMode::Am: return "Am";
        case OperatingMode::Cw: return "Cw";
        case OperatingMode::Fm: return "Fm";
    }
    return "Usb";
}

const char* operating_mode_text(OperatingMode mode) {
    switch (mode) {
        case OperatingMode::Lsb: return "LSB";
        case OperatingMode::Usb: return "USB";
        case OperatingMode::Am: return "AM";
        case OperatingMode::Cw: return "CW";
        case OperatingMode::Fm: return "FM";
    }
    return "USB";
}

// Compares against operating_mode_text, so both directions share one spelling; a new mode must
// join this list too.
std::optional<OperatingMode> operating_mode_from_text(std::string_view text) {
    for (const OperatingMode m :
         {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw, OperatingMode::Fm})
        if (text == operating_mode_text(m)) return m;
    return std::nullopt;
}

// Rows must stay in RadioModel order, because radio_traits uses the enum value as index: Ic9700 is
// 2, the third row.
const std::vector<RadioTraits>& all_radio_models() {
    static const std::vector<RadioTraits> table = {
        {RadioModel::Ic7300, "IC-7300", 0x94, 74'800'000, 115200},
        {RadioModel::Ic705, "IC-705", 0xA4, 1'300'000'000, 115200},
        {RadioModel::Ic9700, "IC-9700", 0xA2, 1'300'000'000, 115200},
        {RadioModel::Ic7100, "IC-7100", 0x88, 1'300'000'000, 19200},
        {RadioModel::Ic7610, "IC-7610", 0x98, 74'800'000, 115200},
    };
    return table;
}

const RadioTraits& radio_traits(RadioModel m) { return all_radio_models()[static_cast<std::size_t>(m)]; }

std::optional<RadioModel> radio_model_from_name(std::string_view name) {
    for (const auto& t : all_radio_models())
        if (t.name == name) return t.model;
    return std::nullopt;
}

// parse_frequency rejects reports above this limit, so with an unknown address a reading of 145
// MHz is dropped.
std::uint64_t top_frequency_for_address(std::uint8_t civ_address) {
    for (const auto& t : all_radio_models())
        if (t.civ_address == civ_address) return t.top_frequency_hz;
    return 74'800'000;
}

}  // namespace quorvan
