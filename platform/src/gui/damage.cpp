/*
 * Works out which pixels of an ImGui frame have to be drawn again, and helps to draw only those. A
 * frame is first recorded as plain triangles; two records are then compared list by list, and the
 * bounds of the triangles that differ are gathered into a few rectangles. For redrawing one
 * rectangle, a command's indices can be cut down to the triangles near it. Separately, the largest
 * opaque quad of a frame can be found, with the pixels it surely covers, and a rectangle can be
 * split around such a hole. Rounding goes outward for changed areas and inward for covered ones,
 * so an error costs extra drawing and not a wrong pixel.
 */
#include "platform/gui/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gui {
namespace {

// Compares position, texture coordinates and colour byte by byte. Values that are equal but stored
// differently, such as 0 and -0, count as a change, which only costs a redraw. The version catches
// a texture whose content changed under the same id.
bool same(const DrawTri& a, const DrawTri& b) {
    return std::memcmp(a.v, b.v, sizeof a.v) == 0 && std::memcmp(&a.clip, &b.clip, sizeof a.clip) == 0 &&
           a.texture == b.texture && a.texture_version == b.texture_version;
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    // An empty rectangle adds nothing; without these tests its coordinates would still stretch the
    // result.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Rectangles that do not meet give one whose end lies at or before its start, so test empty()
// before using the result.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Near enough that one rectangle costs less than two.
bool near(const PixelRect& a, const PixelRect& b, int gap) {
    // Edges at exactly the gap still count: with a gap of 8, one rectangle ending at x 10 is near
    // another beginning at 18, but not at 19. With a gap of 0, rectangles that only touch are
    // near.
    return a.x0 <= b.x1 + gap && b.x0 <= a.x1 + gap && a.y0 <= b.y1 + gap && b.y0 <= a.y1 + gap;
}

// Gathers changed areas: add() for each triangle, then take() once, which moves the list out.
class Collector {
public:
    explicit Collector(const FrameRecord& r) : fb_{0, 0, r.fb_width, r.fb_height} {}

    // Every pixel the triangle may touch: its bounds, widened by a pixel for
    // the rasteriser's rounding, within its clip rect (the scissor is cut
    // from it by truncation) and the framebuffer.
    void add(const DrawTri& t, const FrameRecord& of) {
        float x0 = t.v[0].pos.x, y0 = t.v[0].pos.y, x1 = x0, y1 = y0;
        for (const auto& v : t.v) {
            x0 = std::min(x0, v.pos.x), y0 = std::min(y0, v.pos.y);
            x1 = std::max(x1, v.pos.x), y1 = std::max(y1, v.pos.y);
        }
        const PixelRect bounds = to_pixels(of, x0, y0, x1, y1, 1);
        const PixelRect clip = to_pixels(of, t.clip.x, t.clip.y, t.clip.z, t.clip.w, 0);
        const PixelRect r = intersect(intersect(bounds, clip), fb_);
        if (r.empty()) return;
        // Only the latest rectangle is tried, so each triangle costs the same however long the
        // list is. A run of close triangles, such as a line of text, grows one rectangle; take()
        // merges what is left.
        if (!rects_.empty() && near(rects_.back(), r, 8)) rects_.back() = unite(rects_.back(), r);
        else rects_.push_back(r);
    }

    std::vector<PixelRect> take(std::size_t max_rects) {
        // A limit of 0 is taken as 1, since the changes need at least one rectangle.
        max_rects = std::max<std::size_t>(1, max_rects);
        // Overlapping rectangles would redraw their shared pixels twice.
        for (bool merged = true; merged;) {
            // The search starts over after each merge, because the grown rectangle may reach one
            // that was already passed. Each merge removes a rectangle, so this ends.
            merged = false;
            for (std::size_t i = 0; i < rects_.size() && !merged; ++i)
                for (std::size_t j = i + 1; j < rects_.size() && !merged; ++j)
                    if (near(rects_[i], rects_[j], 0)) {
                        rects_[i] = unite(rects_[i], rects_[j]);
                        rects_.erase(rects_.begin() + static_cast<long>(j));
                        merged = true;
                    }
        }
        while (rects_.size() > max_rects) {
            // Over the limit, the pair whose union adds the fewest pixels is merged. Two 10 by 10
            // squares with 10 pixels between them side by side become 30 by 10, which adds 300 -
            // 200 = 100.
            std::size_t bi = 0, bj = 1;
            long long best = -1;
            for (std::size_t i = 0; i < rects_.size(); ++i)
                for (std::size_t j = i + 1; j < rects_.size(); ++j) {
                    const long long grow = unite(rects_[i], rects_[j]).area() - rects_[i].area() - rects_[j].area();
                    // No two rectangles overlap at this point, so the growth is not negative and
                    // -1 can stand for "no pair yet".
                    if (best < 0 || grow < best) best = grow, bi = i, bj = j;
                }
            rects_[bi] = unite(rects_[bi], rects_[bj]);
            // bj is always greater than bi, so this erase leaves bi pointing at the merged
            // rectangle.
            rects_.erase(rects_.begin() + static_cast<long>(bj));
            // A merged rectangle may now overlap a third one.
            for (std::size_t k = 0; k < rects_.size(); ++k)
                if (k != bi && near(rects_[bi], rects_[k], 0)) {
                    rects_[bi] = unite(rects_[bi], rects_[k]);
                    rects_.erase(rects_.begin() + static_cast<long>(k));
                    // Erasing an earlier entry moves the merged rectangle down by one.
                    if (k < bi) --bi;
                    // The loop's ++k wraps this to 0, so the larger rectangle is checked against
                    // all the others again.
                    k = static_cast<std::size_t>(-1);
                }
        }
        return std::move(rects_);
    }

private:
    // Maps ImGui coordinates to framebuffer pixels, rounding outward. At scale 1.5 with no offset,
    // x from 10.2 to 20.5 becomes 15.3 to 30.75, then 15 to 31, and 14 to 32 with a margin of 1.
    static PixelRect to_pixels(const FrameRecord& of, float x0, float y0, float x1, float y1, int margin) {
        auto px = [&](float v, float pos, float scale) { return (v - pos) * scale; };
        return {static_cast<int>(std::floor(px(x0, of.display_pos.x, of.scale.x))) - margin,
                static_cast<int>(std::floor(px(y0, of.display_pos.y, of.scale.y))) - margin,
                static_cast<int>(std::ceil(px(x1, of.display_pos.x, of.scale.x))) + margin,
                static_cast<int>(std::ceil(px(y1, of.display_pos.y, of.scale.y))) + margin};
    }

    PixelRect fb_;
    std::vector<PixelRect> rects_;
};

}  // namespace

// Copies all it needs, so the record stays valid when ImGui reuses its buffers for the next frame.
// Without a texture_version function the versions are all 0, and a texture updated in place goes
// unnoticed.
FrameRecord record_frame(const ImDrawData& data, int fb_width, int fb_height,
                         const std::function<std::uint64_t(ImTextureID)>& texture_version) {
    FrameRecord r;
    r.fb_width = fb_width;
    r.fb_height = fb_height;
    r.display_pos = data.DisplayPos;
    r.scale = data.FramebufferScale;
    r.lists.reserve(static_cast<std::size_t>(data.CmdListsCount));
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        auto& tris = r.lists.emplace_back();
        tris.reserve(static_cast<std::size_t>(list.IdxBuffer.Size / 3));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                // What a callback draws cannot be compared, so the flag makes changed_rects()
                // return the whole frame.
                r.callbacks = true;
                continue;
            }
            const ImTextureID tex = cmd.GetTexID();
            const std::uint64_t version = texture_version ? texture_version(tex) : 0;
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                DrawTri t{};
                for (int k = 0; k < 3; ++k) {
                    // Indices count from the command's own vertex offset, which has to be added to
                    // reach the list's buffer.
                    const unsigned idx = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e) + k];
                    t.v[k] = list.VtxBuffer[static_cast<int>(idx)];
                }
                t.clip = cmd.ClipRect;
                t.texture = tex;
                t.texture_version = version;
                tris.push_back(t);
            }
        }
    }
    return r;
}

std::vector<PixelRect> changed_rects(const FrameRecord& before, const FrameRecord& now, std::size_t max_rects) {
    const PixelRect whole{0, 0, now.fb_width, now.fb_height};
    // Nothing can be drawn to an empty framebuffer, so there is nothing to redraw.
    if (whole.empty()) return {};
    // With another size, mapping or number of lists, the triangles of the two records cannot be
    // matched, and the whole frame is returned.
    if (before.fb_width != now.fb_width || before.fb_height != now.fb_height ||
        before.display_pos.x != now.display_pos.x || before.display_pos.y != now.display_pos.y ||
        before.scale.x != now.scale.x || before.scale.y != now.scale.y || before.lists.size() != now.lists.size() ||
        before.callbacks || now.callbacks)
        return {whole};
    Collector out(now);
    for (std::size_t n = 0; n < now.lists.size(); ++n) {
        const auto& a = before.lists[n];
        const auto& b = now.lists[n];
        // The triangles both frames begin and end with are drawn alike; a
        // pixel only they touch keeps its colour.
        std::size_t head = 0;
        while (head < a.size() && head < b.size() && same(a[head], b[head])) ++head;
        // Bounded by what the head left over, so no triangle is counted in both. From A B C to A X
        // B C, the head is 1 and the tail 2, which leaves none before and one now: only X is
        // added.
        std::size_t tail = 0;
        while (tail < a.size() - head && tail < b.size() - head && same(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
            ++tail;
        const std::size_t na = a.size() - head - tail, nb = b.size() - head - tail;
        if (na == nb) {
            // Same count between: only the triangles that differ in place.
            for (std::size_t i = head; i < head + na; ++i)
                if (!same(a[i], b[i])) {
                    // The old place has to be redrawn to remove the triangle, the new one to show
                    // it.
                    out.add(a[i], before);
                    out.add(b[i], now);
                }
        } else {
            // With different counts there is no pairing in the middle, so all its old and new
            // triangles are added.
            for (std::size_t i = head; i < head + na; ++i) out.add(a[i], before);
            for (std::size_t i = head; i < head + nb; ++i) out.add(b[i], now);
        }
    }
    return out.take(max_rects);
}

// Appends to `out` the indices of the triangles whose bounds meet `cut`, which is in ImGui
// coordinates. They keep their order, so blending is unchanged, and still count from
// cmd.VtxOffset, so they must be drawn with that offset. A slanted triangle may be kept although
// it misses the rectangle.
void append_triangles_touching(const ImDrawList& list, const ImDrawCmd& cmd, const ImVec4& cut,
                               ImVector<ImDrawIdx>& out) {
    // A pixel beyond the bounds, for the rasteriser's rounding.
    const ImVec4 near{cut.x - 1, cut.y - 1, cut.z + 1, cut.w + 1};
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImVec2 a = vtx[idx[e]].pos, b = vtx[idx[e + 1]].pos, c = vtx[idx[e + 2]].pos;
        if (std::max({a.x, b.x, c.x}) < near.x || std::min({a.x, b.x, c.x}) > near.z ||
            std::max({a.y, b.y, c.y}) < near.y || std::min({a.y, b.y, c.y}) > near.w)
            continue;
        out.push_back(idx[e]);
        out.push_back(idx[e + 1]);
        out.push_back(idx[e + 2]);
    }
}

// Returns the rectangle that a command fills completely with opaque pixels, in ImGui coordinates
// and before clipping, or nothing if that is not certain. `opaque` is called without a check, so
// it must hold a function.
std::optional<ImVec4> opaque_quad(const ImDrawList& list, const ImDrawCmd& cmd,
                                  const std::function<bool(ImTextureID)>& opaque) {
    if (cmd.UserCallback || cmd.ElemCount != 6 || cmd.IdxOffset + 6 > static_cast<unsigned>(list.IdxBuffer.Size))
        return std::nullopt;
    if (!opaque(cmd.GetTexID())) return std::nullopt;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    ImVec2 p[6];
    for (int i = 0; i < 6; ++i) {
        if (cmd.VtxOffset + idx[i] >= static_cast<unsigned>(list.VtxBuffer.Size)) return std::nullopt;
        const ImDrawVert& v = vtx[idx[i]];
        // Alpha is interpolated between the vertices, so the inside is opaque only when all six
        // have full alpha.
        if ((v.col >> IM_COL32_A_SHIFT & 0xFF) != 0xFF) return std::nullopt;
        p[i] = v.pos;
    }
    // The bounds come from the first triangle alone; the loop below then requires the second to
    // use the same corners.
    const float x0 = std::min({p[0].x, p[1].x, p[2].x}), x1 = std::max({p[0].x, p[1].x, p[2].x});
    const float y0 = std::min({p[0].y, p[1].y, p[2].y}), y1 = std::max({p[0].y, p[1].y, p[2].y});
    // Written as a negation so that NaN coordinates are turned down too.
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    for (const ImVec2& q : p)
        if ((q.x != x0 && q.x != x1) || (q.y != y0 && q.y != y1)) return std::nullopt;
    // Two triangles of corners fill the rectangle when they share one
    // diagonal and each has the corner the other lacks.
    const auto same = [](ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; };
    // Take (0,0) (10,0) (10,10) and (0,0) (10,10) (0,10): the shared points are (0,0) and (10,10),
    // which differ in x and y and so form a diagonal. The lone corners are (10,0) and (0,10), and
    // the quad is accepted.
    int shared = 0;
    ImVec2 s[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 3; j < 6; ++j)
            if (same(p[i], p[j]) && shared < 3) s[shared++] = p[i];
    if (shared != 2 || s[0].x == s[1].x || s[0].y == s[1].y) return std::nullopt;
    const auto lone = [&](int from) {
        for (int i = from; i < from + 3; ++i)
            if (!same(p[i], s[0]) && !same(p[i], s[1])) return p[i];
        // No corner off the diagonal: returning a shared point makes the test below fail.
        return s[0];
    };
    const ImVec2 a = lone(0), b = lone(3);
    if (same(a, b) || same(a, s[0]) || same(a, s[1]) || same(b, s[0]) || same(b, s[1])) return std::nullopt;
    return ImVec4{x0, y0, x1, y1};
}

// Gives the list and command index of the quad covering the most pixels, with those pixels. Of
// equal areas the first drawn is kept. What earlier commands draw under the cover is hidden by it.
std::optional<OpaqueCover> largest_opaque_cover(const ImDrawData& data, int fb_width, int fb_height,
                                                const std::function<bool(ImTextureID)>& opaque) {
    std::optional<OpaqueCover> best;
    const ImVec2 pos = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list.CmdBuffer[c];
            const std::optional<ImVec4> quad = opaque_quad(list, cmd, opaque);
            if (!quad) continue;
            const float qx0 = quad->x, qy0 = quad->y, qx1 = quad->z, qy1 = quad->w;
            // The scissor as the renderer sets it: the clip's corner cut to
            // whole pixels, and its size.
            const float cx0 = (cmd.ClipRect.x - pos.x) * scale.x, cy0 = (cmd.ClipRect.y - pos.y) * scale.y;
            const float cx1 = (cmd.ClipRect.z - pos.x) * scale.x, cy1 = (cmd.ClipRect.w - pos.y) * scale.y;
            if (!(cx1 > cx0 && cy1 > cy0)) continue;
            // Start and size are cut separately: a clip from 10.6 to 20.4 at scale 1 starts at 10
            // with width 9, so it ends at 19, not 20.
            const int sx0 = static_cast<int>(cx0), sy0 = static_cast<int>(cy0);
            const int sx1 = sx0 + static_cast<int>(cx1 - cx0), sy1 = sy0 + static_cast<int>(cy1 - cy0);
            // Pixels wholly inside the quad have their centres in it.
            PixelRect r{static_cast<int>(std::ceil((qx0 - pos.x) * scale.x)), static_cast<int>(std::ceil((qy0 - pos.y) * scale.y)),
                        static_cast<int>(std::floor((qx1 - pos.x) * scale.x)), static_cast<int>(std::floor((qy1 - pos.y) * scale.y))};
            // The cover is what quad, scissor and framebuffer share. A quad from 10.2 to 20.8
            // counts only from 11 to 20, as its edge pixels may be partly covered.
            r = PixelRect{std::max({r.x0, sx0, 0}), std::max({r.y0, sy0, 0}), std::min({r.x1, sx1, fb_width}),
                          std::min({r.y1, sy1, fb_height})};
            if (!r.empty() && (!best || r.area() > best->cover.area())) best = OpaqueCover{n, c, r};
        }
    }
    return best;
}

// Returns the parts of `r` outside `hole` as up to four rectangles that do not overlap. The hole
// may stick out of `r`; if it misses `r`, the result is `r` itself, and if it covers `r`, nothing.
std::vector<PixelRect> rect_minus(const PixelRect& r, const PixelRect& hole) {
    const PixelRect in{std::max(r.x0, hole.x0), std::max(r.y0, hole.y0), std::min(r.x1, hole.x1), std::min(r.y1, hole.y1)};
    if (in.empty()) return r.empty() ? std::vector<PixelRect>{} : std::vector<PixelRect>{r};
    std::vector<PixelRect> out;
    const auto add = [&](PixelRect p) {
        if (!p.empty()) out.push_back(p);
    };
    // Full-width strips above and below come first, then the sides between them. For 0,0 to
    // 100,100 with a hole 20,30 to 60,70 the areas are 3000, 3000, 800 and 1600, which is 10000
    // less the hole's 1600. A strip is empty, and dropped, where the hole reaches the edge.
    add({r.x0, r.y0, r.x1, in.y0});
    add({r.x0, in.y1, r.x1, r.y1});
    add({r.x0, in.y0, in.x0, in.y1});
    add({in.x1, in.y0, r.x1, in.y1});
    return out;
}

}  // namespace platform::gui
