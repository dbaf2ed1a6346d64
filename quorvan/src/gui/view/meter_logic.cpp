/*
 * Turns raw meter bytes into what the window draws: value text, value colour, lit segment count
 * and segment rectangles. A constant table holds one row per meter, pairing the App reading with
 * its full scale, colour and formatter, and callers reach it by enum value. Everything here is a
 * pure function of its arguments and constant tables, so nothing depends on call order.
 */
#include "gui/view/meter_logic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvan {

namespace {

// The integer nearest to x, halves away from zero, capped.
long nearest_capped(float x, long cap) { return std::min(std::lround(x), cap); }

std::string with_unit(long n, const char* unit) { return std::to_string(n) + unit; }

// Clamps first, since converting an out-of-range float to a byte is undefined; the fraction is
// then cut off, not rounded.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

constexpr std::array<MeterEntry, 5> kMeters{{
    {Meter::SMeter, "lbl_audio_in", true, &MeterReadings::s_meter, 241.0f, {0, 230, 118}, format_s_meter},
    {Meter::Power, "lbl_audio_out", true, &MeterReadings::power, 213.0f, {255, 110, 64}, format_power},
    {Meter::Swr, "SWR", false, &MeterReadings::swr, 120.0f, {245, 0, 87}, format_swr},
    {Meter::Alc, "ALC", false, &MeterReadings::alc, 120.0f, {41, 182, 246}, format_alc},
    {Meter::Compression, "Compression", false, &MeterReadings::compression, 210.0f, {255, 235, 59},
     format_compression},
}};

// meter_entry indexes the table by enum value, so a row out of place would show another meter's
// data. This check stops the build instead.
consteval bool rows_follow_the_enum() {
    for (std::size_t i = 0; i < kMeters.size(); ++i)
        if (static_cast<std::size_t>(kMeters[i].meter) != i) return false;
    return true;
}
static_assert(rows_follow_the_enum(), "one row per Meter, in its order");

// A band runs from `first` up to the next band's `first`: segments 0-35, 36-49 and 50-59.
struct SegmentBand {
    std::size_t first;
    Rgb lit, unlit;
};
constexpr SegmentBand kSegmentBands[] = {
    {0, {0, 230, 118}, {10, 45, 25}},
    {36, {255, 215, 0}, {55, 45, 10}},
    {50, {255, 40, 40}, {55, 15, 15}},
};

constexpr Meter kReceiveMeters[] = {Meter::SMeter};
constexpr Meter kTransmitMeters[] = {Meter::Power, Meter::Swr, Meter::Alc, Meter::Compression};

}  // namespace

// 13 raw steps per S unit: 13 gives S1, and 117 to 119 give S9. From 120 on, two steps make one
// dB, so 120 and 121 both read +0 and 255 reads +67.
std::string format_s_meter(std::uint8_t a) {
    if (a <= 12) return "S0";
    if (a <= 119) return "S" + std::to_string(a / 13);
    return "S9 +" + std::to_string((a - 120) / 2) + "dB";
}

// Linear from 1.0 at 0 to 3.0 at 120, so 60 reads 2.0. From 121 on the reading is past the scale.
std::string format_swr(std::uint8_t a) {
    if (a == 0) return "1.0";
    if (a >= 121) return ">3.0";
    const float ratio = static_cast<float>(a) / 120.0f * 2.0f + 1.0f;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ratio));
    return buf;
}

// 60 gives 50%. 121 would round to 101, so the cap holds it at 100.
std::string format_alc(std::uint8_t a) {
    return with_unit(nearest_capped(static_cast<float>(a) / 120.0f * 100.0f, 100), "%");
}

// 105 gives 12.75, shown as 13dB. The cap of 25 also covers full scale, where 25.5 would round up
// to 26.
std::string format_compression(std::uint8_t a) {
    return with_unit(nearest_capped(static_cast<float>(a) / 210.0f * 25.5f, 25), "dB");
}

std::string format_power(std::uint8_t a) {
    // 100/213 as one float factor.
    return with_unit(nearest_capped(static_cast<float>(a) * 0.46948355f, 100), "W");
}

// Two linear halves that meet at (255, 215, 0), so the colour does not jump in the middle. A
// reading of 60 has t = 0.249 and u = 0.498, which gives (126, 222, 59). Readings from 241 up stay
// at (255, 0, 40).
Rgb s_meter_colour(std::uint8_t s_meter) {
    const float t = std::min(1.0f, static_cast<float>(s_meter) / 241.0f);
    if (t < 0.5f) {
        const float u = 2.0f * t;
        return {channel(255.0f * u), channel(230.0f - 15.0f * u), channel(118.0f * (1.0f - u))};
    }
    const float u = 2.0f * (t - 0.5f);
    return {255, channel(215.0f * (1.0f - u)), channel(40.0f * u)};
}

// `full_scale` must be above zero. On a scale of 241, a reading of 120 lights 29.9, rounded to 30;
// readings 1 and 2 round to none. A reading above the scale lights all 60.
std::size_t lit_segments(std::uint8_t value, float full_scale) {
    const float fraction = std::clamp(static_cast<float>(value) / full_scale, 0.0f, 1.0f);
    const long n = std::lround(fraction * static_cast<float>(kMeterSegments));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// The last band whose `first` is not above the index wins, so the bands must stay in ascending
// order. Index 40 falls in the band that starts at 36.
Rgb segment_colour(std::size_t index, bool lit) {
    const SegmentBand* band = &kSegmentBands[0];
    for (const SegmentBand& b : kSegmentBands)
        if (index >= b.first) band = &b;
    return lit ? band->lit : band->unlit;
}

// 60 segments have 59 gaps. A width of 361 leaves 300, or 5 points each; segment 59 then spans 355
// to 360 from the left edge, with one point of margin. The width must exceed 61 for segments to
// have any width.
SegmentRect segment_rect(float left, float top, float width, float height, std::size_t index) {
    constexpr float kGaps = static_cast<float>(kMeterSegments - 1);
    const float w = (width - 2.0f - kGaps) / static_cast<float>(kMeterSegments);
    const float x0 = left + 1.0f + static_cast<float>(index) * (w + 1.0f);
    return {x0, top + 2.0f, x0 + w, top + height - 2.0f};
}

const MeterEntry& meter_entry(Meter m) { return kMeters[static_cast<std::size_t>(m)]; }

Rgb meter_value_colour(const MeterEntry& entry, std::uint8_t value) {
    return entry.meter == Meter::SMeter ? s_meter_colour(value) : entry.colour;
}

// The spans point at constant arrays of static lifetime, so callers may keep them.
std::span<const Meter> meters_shown(bool transmitting) {
    if (transmitting) return kTransmitMeters;
    return kReceiveMeters;
}

}  // namespace quorvan
