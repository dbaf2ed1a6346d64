#pragma once
// Which pixels of a window a frame changes: this frame's draw data against
// the last one's, so that a renderer may redraw and present only those and
// keep the rest of the picture.
#include <cstdint>
#include <functional>
#include <vector>

#include "imgui.h"

namespace platform::gui {

// Framebuffer pixels, origin at the top left, max exclusive.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool operator==(const PixelRect&) const = default;
};

// One triangle as it lands in the framebuffer: its vertices, clip rect and
// texture (with the texture's content version, so new pixels in the same
// texture count as a change).
struct DrawTri {
    ImDrawVert v[3];
    ImVec4 clip;
    ImTextureID texture;
    std::uint64_t texture_version;
};

struct FrameRecord {
    int fb_width = 0, fb_height = 0;
    ImVec2 display_pos{0, 0};
    ImVec2 scale{1, 1};
    std::vector<std::vector<DrawTri>> lists;  // one per draw list, in draw order
    bool callbacks = false;                   // draws no record can compare
};

FrameRecord record_frame(const ImDrawData& data, int fb_width, int fb_height,
                         const std::function<std::uint64_t(ImTextureID)>& texture_version);

// The rectangles to redraw so that the picture equals a full redraw of
// `now` over a picture of `before`: at most `max_rects`, none if nothing
// changed, the whole framebuffer when the two cannot be compared.
std::vector<PixelRect> changed_rects(const FrameRecord& before, const FrameRecord& now, std::size_t max_rects = 4);

// Of the triangles a command draws, those that may touch `cut` (the draw
// data's own coordinates), appended to `out` as their index triples: a
// partial redraw hands the rasteriser only these.
void append_triangles_touching(const ImDrawList& list, const ImDrawCmd& cmd, const ImVec4& cut,
                               ImVector<ImDrawIdx>& out);

}  // namespace platform::gui
