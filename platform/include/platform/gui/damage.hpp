#pragma once
// Which pixels of a window a frame changes: this frame's draw data against
// the last one's, so that a renderer may redraw and present only those and
// keep the rest of the picture.
#include <cstdint>
#include <functional>
#include <optional>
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

// A command that paints each pixel of `cover` with an opaque image (one
// axis-aligned quad of a texture `opaque` says has no transparent texel,
// drawn with full vertex alpha): those pixels come out the same whatever
// was drawn before it, so a redraw of them may start at that command.
struct OpaqueCover {
    int list = 0, cmd = 0;
    PixelRect cover;  // whole pixels inside both the quad and its scissor
};
// The quad's rectangle (x0, y0, x1, y1, in the list's points) when `cmd` is such a command.
std::optional<ImVec4> opaque_quad(const ImDrawList& list, const ImDrawCmd& cmd,
                                  const std::function<bool(ImTextureID)>& opaque);
// The cover of the largest area, if any.
std::optional<OpaqueCover> largest_opaque_cover(const ImDrawData& data, int fb_width, int fb_height,
                                                const std::function<bool(ImTextureID)>& opaque);

// `r` less `hole`, as at most four rectangles that do not overlap.
std::vector<PixelRect> rect_minus(const PixelRect& r, const PixelRect& hole);

}  // namespace platform::gui
