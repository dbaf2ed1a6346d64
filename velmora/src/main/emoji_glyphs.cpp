/*
 * Gives ImGui colour emoji in two steps around the atlas build. The first reserves a square per
 * codepoint and records its rectangle id in the shared list; the second, once the build has placed
 * the rectangles, scales FreeType's colour bitmaps into the RGBA pixels. Painting must also come
 * before the renderer uploads the texture.
 */
#include "emoji_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <algorithm>

namespace velmora {

void reserve_emoji(ImFontAtlas& atlas, ImFont* font, const unsigned* codepoints, int count, int size,
                   EmojiGlyphs& out) {
    for (int i = 0; i < count; ++i) {
        int id = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(codepoints[i]), size, size,
                                              static_cast<float>(size) + 1.f, ImVec2(0, 1));
        out.pending.push_back({font, codepoints[i], id, size});
    }
}

void paint_emoji(ImFontAtlas& atlas, const EmojiGlyphs& glyphs, const char* font_path) {
    unsigned char* pixels = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, font_path, 0, &face) == 0) {
        // A bitmap font has fixed strikes and no free scaling, so the first strike is taken and
        // resampled below.
        FT_Select_Size(face, 0);
        for (const auto& g : glyphs.pending) {
            const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(g.rect_id);
            if (!rect || FT_Load_Char(face, g.codepoint, FT_LOAD_COLOR) != 0) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) continue;
            // Box filter over premultiplied BGRA, then back to straight RGBA for the atlas.
            const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
            const int side = std::max(sw, sh);
            for (int y = 0; y < g.size; ++y)
                for (int x = 0; x < g.size; ++x) {
                    // The source is centred in a square of its longer side. For a 136 by 128
                    // bitmap at size 18, output pixel (0, 0) covers columns 0 to 6 and rows -4 to
                    // 2; the negative rows add no colour but still count in n, so the border fades
                    // out.
                    const int x0 = x * side / g.size - (side - sw) / 2, x1 = (x + 1) * side / g.size - (side - sw) / 2;
                    const int y0 = y * side / g.size - (side - sh) / 2, y1 = (y + 1) * side / g.size - (side - sh) / 2;
                    double acc[4] = {0, 0, 0, 0};
                    int n = 0;
                    for (int sy = y0; sy < y1; ++sy)
                        for (int sx = x0; sx < x1; ++sx) {
                            ++n;
                            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
                            const unsigned char* p = bm.buffer + sy * bm.pitch + sx * 4;
                            for (int k = 0; k < 4; ++k) acc[k] += p[k];
                        }
                    unsigned char* out = pixels + ((rect->Y + y) * tex_w + rect->X + x) * 4;
                    // A source smaller than the target leaves some boxes empty, and n == 0 must
                    // not reach the divisions.
                    if (n == 0 || acc[3] <= 0) {
                        out[0] = out[1] = out[2] = out[3] = 0;
                        continue;
                    }
                    const double a = acc[3] / n;
                    // Channel 2 is red in BGRA. A mean red of 64 at a mean alpha of 128 becomes
                    // 127.
                    out[0] = static_cast<unsigned char>(std::min(255.0, acc[2] / n * 255.0 / a));
                    out[1] = static_cast<unsigned char>(std::min(255.0, acc[1] / n * 255.0 / a));
                    out[2] = static_cast<unsigned char>(std::min(255.0, acc[0] / n * 255.0 / a));
                    out[3] = static_cast<unsigned char>(a);
                }
            // Marked as coloured, the glyph is drawn in its own colours, not tinted by the text
            // colour.
            if (auto* glyph = const_cast<ImFontGlyph*>(g.font->FindGlyphNoFallback(static_cast<ImWchar>(g.codepoint))))
                glyph->Colored = 1;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

}  // namespace velmora
