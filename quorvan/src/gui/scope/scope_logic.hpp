#pragma once
// What the scope window computes, apart from drawing it: the tuning step of a
// span, the frequency under a point of the plot, the texts of the marker, the
// cursor and the span selector, and the colour of a spectrum segment.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvan {

// 100 Hz shown with 4 decimals of MHz up to a 50 kHz span, else 1 kHz with 3.
struct ScopeStep {
    std::uint32_t hz;
    int decimals;
};
ScopeStep scope_step(std::uint32_t span);

// The pointer's fraction across an item, clamped to 0..1; none over an item
// without width, so no division by zero reaches a conversion.
std::optional<float> pointer_fraction(float x, float left, float width);

// The step's multiple nearest to frequency + (fraction - 0.5) x span: the
// offset in single precision, the sum in double, halves away from zero. It
// may lie below zero; set_frequency clamps it.
std::int64_t snapped_frequency(std::uint64_t frequency, float fraction, std::uint32_t span);

// The snapped frequency in MHz with the step's decimals: "14.0740".
std::string scope_mhz_text(std::uint64_t frequency, float fraction, std::uint32_t span);

// The marker's label goes to the left of its line past three quarters.
bool marker_label_on_left(float fraction);

// The span selector's closed text: "±2.5 kHz", "±5 kHz", "±250 kHz".
std::string span_closed_text(std::uint32_t span);

// The colour of the spectrum segment between two points of these bytes:
// green-yellow to red as the level rises; opaque, red in the low byte.
std::uint32_t spectrum_segment_colour(std::uint8_t a, std::uint8_t b);

}  // namespace quorvan
