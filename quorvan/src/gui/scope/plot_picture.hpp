#pragma once
// The spectrum plot made on the CPU and shown as one image: one textured
// quad costs a software rasteriser far less a sweep than the thousands of
// thin triangles of the plot's fill and line.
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

// Draws `spectrum` (levels 0..160, bottom to top) into a width x height
// picture, back to front: the rounded dark field with its grid, the dashed
// centre, the marker line at `marker` (a fraction of the width), the fading
// fill under the spectrum and its 1.5 px line, each anti-aliased and blended
// over what lies under it; transparent outside the corners. The picture's
// buffers are reused from one call to the next.
void draw_spectrum_picture(SpectrumPicture& picture, const std::vector<std::uint8_t>& spectrum, int width, int height,
                           float marker);

}  // namespace quorvan
