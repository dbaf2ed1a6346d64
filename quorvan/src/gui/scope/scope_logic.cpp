/*
 * Plain arithmetic behind the scope view, without drawing or stored state. A pointer position
 * becomes a fraction of the width, fraction and span become a frequency on the tuning grid, and
 * that frequency becomes text. Grid and decimals both come from scope_step, so the text loses
 * nothing of the snapped value.
 */
#include "gui/scope/scope_logic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gui/scope/scope_state.hpp"

namespace quorvan {

namespace {

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

ScopeStep scope_step(std::uint32_t span) { return span <= 50'000 ? ScopeStep{100, 4} : ScopeStep{1'000, 3}; }

std::optional<float> pointer_fraction(float x, float left, float width) {
    // The negated test turns away a NaN width as well as zero and negative ones.
    if (!(width > 0.0f) || !std::isfinite(x)) return std::nullopt;
    return std::clamp((x - left) / width, 0.0f, 1.0f);
}

std::int64_t snapped_frequency(std::uint64_t frequency, float fraction, std::uint32_t span) {
    // At 14,074,030 Hz with fraction 0.75 and a 50 kHz span the offset is 12,500, the sum
    // 14,086,530, and the 100 Hz step gives 14,086,500.
    const float offset = (fraction - 0.5f) * static_cast<float>(span);
    const double sum = static_cast<double>(frequency) + static_cast<double>(offset);
    const double step = scope_step(span).hz;
    return static_cast<std::int64_t>(std::round(sum / step) * step);
}

std::string scope_mhz_text(std::uint64_t frequency, float fraction, std::uint32_t span) {
    const std::int64_t hz = snapped_frequency(frequency, fraction, span);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", scope_step(span).decimals, static_cast<double>(hz) / 1'000'000.0);
    return buf;
}

bool marker_label_on_left(float fraction) { return fraction > 0.75f; }

std::string span_closed_text(std::uint32_t span) {
    char buf[32];
    // to_chars writes no terminating zero, hence the string from buf to end. Half of 5,000 Hz in
    // kHz comes out as "2.5".
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(span) / 2000.0).ptr;
    return "±" + std::string(buf, end) + " kHz";
}

std::uint32_t spectrum_segment_colour(std::uint8_t a, std::uint8_t b) {
    const int avg = (a + b) / 2;
    // An average of 24 or less gives t = 0, about 64 gives 0.5, and 104 or more gives 1. Both
    // branches meet at (255, 235, 0), so there is no jump in colour.
    const float t = std::clamp((static_cast<float>(avg) / 160.0f - 0.15f) / 0.49999997f, 0.0f, 1.0f);
    if (t < 0.5f) {
        const float u = 2.0f * t;
        return pack_rgba(channel(255.0f * u), channel(220.0f + 15.0f * u), channel(80.0f - 80.0f * u));
    }
    const float u = 2.0f * (t - 0.5f);
    return pack_rgba(255, channel(235.0f - 205.0f * u), 0);
}

}  // namespace quorvan
