// Which pixels a frame changes against the last one: the rectangles a
// partial redraw clears, draws and presents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/damage.hpp"

using namespace platform::gui;

namespace {

// A rectangle in window coordinates, kept as the input from which both frames of a case are built.
// The colour, texture version and clip default to values that match between frames, so a case sets
// only the property whose change it tests. The default clip reaches far past the 400 by 300
// framebuffer and cuts nothing.
struct Quad {
    float x0, y0, x1, y1;
    ImU32 colour = 0xffffffff;
    std::uint64_t texture_version = 0;
    ImVec4 clip{0, 0, 10000, 10000};
};

// Each quad becomes two triangles that share the diagonal from a (top left) to c (bottom right),
// in the order of the input. A changed quad therefore changes two neighbouring triangles whose
// joint bounds are the quad itself.
std::vector<DrawTri> tris(const std::vector<Quad>& quads) {
    std::vector<DrawTri> out;
    for (const Quad& q : quads) {
        const ImDrawVert a{{q.x0, q.y0}, {0, 0}, q.colour}, b{{q.x1, q.y0}, {1, 0}, q.colour},
            c{{q.x1, q.y1}, {1, 1}, q.colour}, d{{q.x0, q.y1}, {0, 1}, q.colour};
        out.push_back(DrawTri{{a, b, c}, q.clip, nullptr, q.texture_version});
        out.push_back(DrawTri{{a, c, d}, q.clip, nullptr, q.texture_version});
    }
    return out;
}

// Each inner vector becomes one draw list of the record. The quads stay in unscaled coordinates;
// only the framebuffer size and the scale say how many pixels they cover.
FrameRecord frame(std::vector<std::vector<Quad>> lists, int w = 400, int h = 300, ImVec2 scale = {1, 1}) {
    FrameRecord r;
    r.fb_width = w;
    r.fb_height = h;
    r.scale = scale;
    for (const auto& l : lists) r.lists.push_back(tris(l));
    return r;
}

const Quad kLabel{10, 10, 60, 24}, kBar{10, 40, 110, 52}, kFooter{10, 280, 390, 295};

}  // namespace

TEST(ChangedRects, FromTwoFrames) {
    struct Case {
        std::string name;
        FrameRecord before, now;
        std::vector<PixelRect> expected;
        // Last in the struct so that a case can leave it out; only the union case sets it, to 1.
        std::size_t max_rects = 4;
    };
    Quad bar_longer = kBar;
    bar_longer.x1 = 150;
    Quad bar_red = kBar;
    bar_red.colour = 0xff0000ff;
    Quad glyph{62, 10, 70, 24};
    Quad image{200, 100, 300, 200};
    Quad image_new = image;
    image_new.texture_version = 1;
    Quad clipped{0, 0, 400, 300};
    // The quad fills the whole frame but may draw only in this 50 by 30 window, so the expected
    // rect is the clip itself, without the one-pixel margin.
    clipped.clip = {100, 100, 150, 130};
    Quad clipped_new = clipped;
    clipped_new.colour = 0xff00ff00;
    // Grown by a pixel, far_a and far_c have a union of 12 by 252 pixels, while far_a with the
    // centre square far_e would take 152 by 152. The pair that wastes the fewest pixels is
    // expected to merge, even though far_e's centre is nearer. far_b and far_d tie with far_a and
    // far_c, and the expected list has the latter pair merged.
    Quad far_a{10, 10, 20, 20}, far_b{300, 250, 310, 260}, far_c{10, 250, 20, 260}, far_d{300, 10, 310, 20};
    Quad far_e{150, 150, 160, 160};
    // Takes the quad by value, so the original stays as the frame before and the copy differs from
    // it in colour alone.
    auto recolour = [](Quad q) {
        q.colour = 0xff123456;
        return q;
    };
    // Expected rects reach one pixel past the changed geometry on each side, until a clip or the
    // framebuffer cuts them. The margin comes after scaling: at scale 2 the bar from 10,40 to
    // 110,52 covers 20,80 to 220,104 and gives 19,79 to 221,105.
    const std::vector<Case> cases{
        {"nothing changed", frame({{kLabel, kBar, kFooter}}), frame({{kLabel, kBar, kFooter}}), {}},
        {"a colour in place", frame({{kLabel, kBar, kFooter}}), frame({{kLabel, bar_red, kFooter}}), {{9, 39, 111, 53}}},
        {"a bar grows: old and new bounds", frame({{kLabel, kBar, kFooter}}), frame({{kLabel, bar_longer, kFooter}}),
         {{9, 39, 151, 53}}},
        {"a text gains a glyph: only the triangles between the common head and tail",
         frame({{kLabel, kFooter}}), frame({{kLabel, glyph, kFooter}}), {{61, 9, 71, 25}}},
        {"new pixels in the same texture", frame({{kLabel, image}}), frame({{kLabel, image_new}}), {{199, 99, 301, 201}}},
        {"a triangle counts within its clip rect only", frame({{clipped}}), frame({{clipped_new}}),
         {{100, 100, 150, 130}}},
        {"two changes apart stay apart", frame({{far_a, kLabel, far_b}}),
         frame({{recolour(far_a), kLabel, recolour(far_b)}}), {{9, 9, 21, 21}, {299, 249, 311, 261}}},
        {"in each draw list", frame({{far_a}, {far_b}}), frame({{recolour(far_a)}, {recolour(far_b)}}),
         {{9, 9, 21, 21}, {299, 249, 311, 261}}},
        {"more than allowed: the closest merge first", frame({{far_a, far_b, far_c, far_d, far_e}}),
         frame({{recolour(far_a), recolour(far_b), recolour(far_c), recolour(far_d), recolour(far_e)}}),
         {{9, 9, 21, 261}, {299, 249, 311, 261}, {299, 9, 311, 21}, {149, 149, 161, 161}}},
        {"one allowed: their union", frame({{far_a, kLabel, far_b}}),
         frame({{recolour(far_a), kLabel, recolour(far_b)}}), {{9, 9, 311, 261}}, 1},
        {"bounds cut at the framebuffer", frame({{Quad{390, 290, 420, 320}}}),
         frame({{recolour(Quad{390, 290, 420, 320})}}), {{389, 289, 400, 300}}},
        {"a framebuffer twice the size", frame({{kBar}}, 800, 600, {2, 2}), frame({{bar_red}}, 800, 600, {2, 2}),
         {{19, 79, 221, 105}}},
        {"another size: whole", frame({{kLabel}}, 400, 300), frame({{kLabel}}, 420, 300), {{0, 0, 420, 300}}},
        {"another count of draw lists: whole", frame({{kLabel}}), frame({{kLabel}, {kBar}}), {{0, 0, 400, 300}}},
        {"no pixels: nothing", frame({{kLabel}}, 0, 0), frame({{kBar}}, 0, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the two frames matters: when the size differs, the result is the whole of
        // the second one, 420 by 300 in that case.
        const auto got = changed_rects(c.before, c.now, c.max_rects);
        // Checked first because the search below only proves that each expected rect is present.
        // With equal counts and distinct expected rects, nothing extra can hide in the result,
        // whose order is left free.
        ASSERT_EQ(got.size(), c.expected.size());
        for (const PixelRect& want : c.expected) {
            bool found = false;
            for (const PixelRect& r : got) found = found || r == want;
            EXPECT_TRUE(found) << want.x0 << "," << want.y0 << " " << want.x1 << "," << want.y1;
        }
    }
}

TEST(ChangedRects, RecordsTheDrawDataAsDrawn) {
    ImDrawList list(nullptr);
    ImDrawCmd cmd;
    cmd.ClipRect = {0, 0, 100, 100};
    cmd.TextureId = reinterpret_cast<ImTextureID>(7);
    cmd.IdxOffset = 3;  // the first triangle is not this command's
    cmd.ElemCount = 3;
    list.CmdBuffer.push_back(cmd);
    // Each vertex lies at x = y = its own index, so a recorded position tells which vertex it came
    // from.
    for (float x : {0.f, 1.f, 2.f, 3.f}) list.VtxBuffer.push_back(ImDrawVert{{x, x}, {0, 0}, 0xffffffff});
    // The command starts at offset 3 and so owns the indices 3, 2, 1: its first corner must be at
    // x = 3 and its last at x = 1.
    for (ImDrawIdx i : {0, 1, 2, 3, 2, 1}) list.IdxBuffer.push_back(i);
    ImDrawData data;
    data.CmdLists.push_back(&list);
    data.CmdListsCount = 1;
    data.FramebufferScale = {1, 1};
    const FrameRecord r = record_frame(data, 100, 100, [](ImTextureID id) { return id ? 5u : 0u; });
    ASSERT_EQ(r.lists.size(), 1u);
    ASSERT_EQ(r.lists[0].size(), 1u);
    EXPECT_EQ(r.lists[0][0].v[0].pos.x, 3.f);
    EXPECT_EQ(r.lists[0][0].v[2].pos.x, 1.f);
    EXPECT_EQ(r.lists[0][0].texture_version, 5u);

    // A draw of the program's own is not in the record: such a frame is redrawn whole.
    ImDrawCmd own;
    own.UserCallback = [](const ImDrawList*, const ImDrawCmd*) {};
    // The draw data holds a pointer to the list, so the next recording sees this command without
    // the data being built again.
    list.CmdBuffer.push_back(own);
    const FrameRecord with_callback = record_frame(data, 100, 100, {});
    // The one triangle spans only 1 to 3 on both axes, so a rect of 100 by 100 cannot come from
    // its bounds.
    EXPECT_EQ(changed_rects(r, with_callback), (std::vector<PixelRect>{{0, 0, 100, 100}}));
}

TEST(ChangedRects, APartialDrawTakesTheTrianglesThatMayTouchItsRect) {
    // Three triangles of one command: left, within a pixel of the rect's right edge, far right.
    ImDrawList list(nullptr);
    // The first and third vertex of each triangle coincide. Their bounds are 0 to 10, 40.5 to 50
    // and 300 to 310 in x, and 0 to 10 in y.
    for (float x : {0.f, 10.f, 0.f, 40.5f, 50.f, 40.5f, 300.f, 310.f, 300.f})
        list.VtxBuffer.push_back(ImDrawVert{{x, x == 0.f || x == 40.5f || x == 300.f ? 0.f : 10.f}, {0, 0}, 0xffffffff});
    for (ImDrawIdx i = 0; i < 9; ++i) list.IdxBuffer.push_back(i);
    ImDrawCmd cmd;
    cmd.ElemCount = 9;
    ImVector<ImDrawIdx> kept;
    kept.push_back(99);  // what an earlier command kept stays
    // The rect ends at x = 40 and the second triangle starts at 40.5, half a pixel outside, yet it
    // is kept; the third, 260 pixels away, is not.
    append_triangles_touching(list, cmd, ImVec4{5, 0, 40, 20}, kept);
    EXPECT_EQ(std::vector<ImDrawIdx>(kept.begin(), kept.end()), (std::vector<ImDrawIdx>{99, 0, 1, 2, 3, 4, 5}));

    // The command's own slice of a shared buffer.
    cmd.IdxOffset = 6;
    // Offset 6 with three indices selects the third triangle alone. What is appended are the index
    // values as the shared buffer holds them, not numbers restarting at 0.
    cmd.ElemCount = 3;
    kept.clear();
    append_triangles_touching(list, cmd, ImVec4{250, 0, 400, 20}, kept);
    EXPECT_EQ(std::vector<ImDrawIdx>(kept.begin(), kept.end()), (std::vector<ImDrawIdx>{6, 7, 8}));
    kept.clear();
    // The triangle ends at y = 10 and the rect starts at y = 30, so overlap in x alone does not
    // keep it.
    append_triangles_touching(list, cmd, ImVec4{0, 30, 400, 40}, kept);
    EXPECT_TRUE(kept.empty());
}

namespace {

// One draw list holding one command per quad, each with texture `texture`
// and the quad drawn as two triangles as ImGui's AddImage does.
struct ImageQuad {
    float x0, y0, x1, y1;
    std::uintptr_t texture = 1;
    ImU32 colour = 0xffffffff;
    ImVec4 clip{0, 0, 1000, 1000};
    // Corner numbers, clockwise from the top left. A case can replace them to make triangles that
    // do not fill the quad.
    std::vector<ImDrawIdx> order{0, 1, 2, 0, 2, 3};
};

// Owns the draw list and the draw data that points at it. A copy's data would still point at the
// list of the object it was copied from, so use it where it was built.
struct Lists {
    ImDrawList list{nullptr};
    ImDrawData data;
    explicit Lists(const std::vector<ImageQuad>& quads) {
        for (const ImageQuad& q : quads) {
            ImDrawCmd cmd;
            cmd.ClipRect = q.clip;
            cmd.TextureId = reinterpret_cast<ImTextureID>(q.texture);
            // Both offsets are read before this quad's vertices and indices are appended. The
            // second quad gets vertex offset 4 and, with the default order, index offset 6, which
            // lets every quad number its corners from 0.
            cmd.VtxOffset = static_cast<unsigned>(list.VtxBuffer.Size);
            cmd.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
            cmd.ElemCount = static_cast<unsigned>(q.order.size());
            for (ImVec2 p : {ImVec2{q.x0, q.y0}, ImVec2{q.x1, q.y0}, ImVec2{q.x1, q.y1}, ImVec2{q.x0, q.y1}})
                list.VtxBuffer.push_back(ImDrawVert{p, {0, 0}, q.colour});
            for (ImDrawIdx i : q.order) list.IdxBuffer.push_back(i);
            list.CmdBuffer.push_back(cmd);
        }
        data.CmdLists.push_back(&list);
        data.CmdListsCount = 1;
        data.FramebufferScale = {1, 1};
    }
};

bool opaque_one(ImTextureID id) { return reinterpret_cast<std::uintptr_t>(id) == 1; }

}  // namespace

TEST(OpaqueCover, WholePixelsOfAnOpaqueImageInsideItsScissor) {
    struct Case {
        std::string name;
        std::vector<ImageQuad> quads;
        std::optional<OpaqueCover> expected;
    };
    // The image's edges round inwards: 10.5 to 110.5 leaves 11 to 110. The scissor's top edge
    // rounds down instead, 30.5 to 30. In the case with an open corner both triangles stand on the
    // top edge: their areas add up to the quad's, but they overlap and leave a wedge at the bottom
    // uncovered.
    const std::vector<Case> cases{
        {"on whole pixels", {{10, 20, 110, 70}}, OpaqueCover{0, 0, {10, 20, 110, 70}}},
        {"edge pixels only partly covered are left out", {{10.5f, 20.25f, 110.5f, 70.75f}},
         OpaqueCover{0, 0, {11, 21, 110, 70}}},
        {"cut by its scissor", {{10, 20, 110, 70, 1, 0xffffffff, {0, 30.5f, 60.5f, 1000}}},
         OpaqueCover{0, 0, {10, 30, 60, 70}}},
        {"cut by the framebuffer", {{-5, 20, 300, 70}}, OpaqueCover{0, 0, {0, 20, 200, 70}}},
        {"the largest of two", {{0, 0, 10, 10}, {20, 20, 120, 60}}, OpaqueCover{0, 1, {20, 20, 120, 60}}},
        {"a texture with transparent texels", {{10, 20, 110, 70, 2}}, std::nullopt},
        {"drawn see-through", {{10, 20, 110, 70, 1, 0x80ffffff}}, std::nullopt},
        {"two triangles leaving a corner open", {{10, 20, 110, 70, 1, 0xffffffff, {0, 0, 1000, 1000}, {0, 1, 2, 0, 1, 3}}},
         std::nullopt},
        {"one triangle", {{10, 20, 110, 70, 1, 0xffffffff, {0, 0, 1000, 1000}, {0, 1, 2}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Lists l(c.quads);
        const auto got = largest_opaque_cover(l.data, 200, 100, opaque_one);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        // Both are empty here, as the assertion above has made sure, so there is no cover to
        // compare.
        if (!got) continue;
        EXPECT_EQ(got->cmd, c.expected->cmd) << c.name;
        EXPECT_EQ(got->cover, c.expected->cover) << c.name << ": " << got->cover.x0 << "," << got->cover.y0 << " "
                                                 << got->cover.x1 << "," << got->cover.y1;
    }
}

TEST(OpaqueCover, ARectLessAHoleIsTheRestInPiecesThatDoNotOverlap) {
    const PixelRect r{0, 0, 100, 50};
    // The holes lie inside the rect, stick out past its left and bottom edges, equal it, and miss
    // it altogether. An equal hole must leave no pixel to any piece; one that misses must leave
    // them all.
    for (const PixelRect& hole : {PixelRect{10, 10, 90, 40}, PixelRect{-5, 10, 50, 60}, PixelRect{0, 0, 100, 50},
                                  PixelRect{200, 0, 300, 50}}) {
        const auto pieces = rect_minus(r, hole);
        EXPECT_LE(pieces.size(), 4u);
        // Each pixel of r is in exactly one piece or in the hole.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) {
                // Counts the hole and the pieces that hold this pixel: 0 would be a gap and 2 an
                // overlap. Right and bottom edges are exclusive, so pieces that share an edge do
                // not count a pixel twice.
                int in = x >= hole.x0 && x < hole.x1 && y >= hole.y0 && y < hole.y1;
                for (const PixelRect& p : pieces) in += x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1;
                ASSERT_EQ(in, 1) << x << "," << y;
            }
    }
}
