#pragma once
// The meters apart from drawing them: the value texts, the S-meter's colour
// ramp, the 60 segments of a bar and the five meters the window can show.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "gui/app/app.hpp"
#include "gui/view/widgets.hpp"

namespace quorvan {

// Texts of a raw reading 0..255, with the radio's fixed calibrations.
std::string format_s_meter(std::uint8_t a);      // "S0" .. "S9", "S9 +0dB" .. "S9 +67dB"
std::string format_swr(std::uint8_t a);          // "1.0" .. "3.0", ">3.0"
std::string format_alc(std::uint8_t a);          // "0%" .. "100%"
std::string format_compression(std::uint8_t a);  // "0dB" .. "25dB"
std::string format_power(std::uint8_t a);        // "0W" .. "100W"

// Green through yellow to red as the S-meter rises to its full scale.
Rgb s_meter_colour(std::uint8_t s_meter);

inline constexpr std::size_t kMeterSegments = 60;
inline constexpr float kMeterBarHeight = 14.0f;

// Segments lit by `value` on a bar whose full scale lights them all.
std::size_t lit_segments(std::uint8_t value, float full_scale);
Rgb segment_colour(std::size_t index, bool lit);

struct SegmentRect {
    float x0, y0, x1, y1;
};
// Segment `index` of a bar drawn in the rectangle (left, top, width, height):
// one-point gaps, one point of margin left and right, two above and below.
SegmentRect segment_rect(float left, float top, float width, float height, std::size_t index);

enum class Meter : std::uint8_t { SMeter, Power, Swr, Alc, Compression };

struct MeterEntry {
    Meter meter;
    const char* label;  // a translation key when `translated`
    bool translated;
    std::uint8_t MeterReadings::*reading;
    float full_scale;
    Rgb colour;  // of the value text; the S-meter's follows its reading instead
    std::string (*text)(std::uint8_t);
};
const MeterEntry& meter_entry(Meter m);

// The S-meter's ramp, or the meter's fixed colour.
Rgb meter_value_colour(const MeterEntry& entry, std::uint8_t value);

// What the window shows: the S-meter while receiving; power, SWR, ALC and
// compression while transmitting.
std::span<const Meter> meters_shown(bool transmitting);

}  // namespace quorvan
