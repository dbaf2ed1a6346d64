#pragma once
// Colour emoji from a bitmap (CBDT) font, which the atlas's FreeType builder
// cannot render when merged: each is scaled down and added as a custom glyph.
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace velmora {

struct EmojiGlyphs {
    struct Pending {
        ImFont* font;
        unsigned codepoint;
        int rect_id;
        int size;
    };
    std::vector<Pending> pending;
};

// Before the atlas is built: reserve glyph rectangles of `size` pixels.
void reserve_emoji(ImFontAtlas& atlas, ImFont* font, const unsigned* codepoints, int count, int size,
                   EmojiGlyphs& out);
// After the build: paint the reserved rectangles from `font_path`. Missing font: glyphs stay blank.
void paint_emoji(ImFontAtlas& atlas, const EmojiGlyphs& glyphs, const char* font_path);

}  // namespace velmora
