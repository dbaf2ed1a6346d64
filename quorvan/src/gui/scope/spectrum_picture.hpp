#pragma once
// The spectrum plot as one picture, computed here and shown as one image: as
// thousands of thin triangles it cost a software rasteriser several
// milliseconds per sweep, far more than the pixels themselves.
#include <array>
#include <cstdint>
#include <vector>

namespace quorvan {

// The marker's colour, in the plot's picture and over the waterfall alike.
struct MarkerColour {
    std::uint8_t r, g, b, line_alpha;
};
inline constexpr MarkerColour kScopeMarker{255, 235, 59, 140};

struct SpectrumPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, packed as pack_rgba, top row first
    // Working space, kept to spare an allocation per sweep.
    std::vector<std::array<float, 3>> scratch;
};

// The plot of `spectrum` (levels 0..160 from the bottom up) at width x height
// pixels: the rounded dark field, its grid of 10 x 4, the dashed centre, the
// marker line at `marker` (a fraction of the width), the fill under the
// spectrum fading to the bottom and its 1.5 px line, each blended over the
// last as the toolkit draws them; outside the rounded corners transparent.
// The picture's buffers are reused.
void draw_spectrum_picture(SpectrumPicture& picture, const std::vector<std::uint8_t>& spectrum, int width, int height,
                           float marker);

}  // namespace quorvan
