/*
 * Builds an ImGui font atlas holding text, symbols and colour emoji for each requested size. The
 * cache reads font files and decodes emoji bitmaps once, so further atlases reuse them.
 * build_font_atlas first settles which emoji really have a bitmap, because those code points are
 * left out of the ranges made from a glyph list. It then adds fonts and reserves rectangles for
 * the scaled emoji, has ImGui pack the atlas, and only then copies the emoji pixels in and marks
 * their glyphs as coloured. The cache must outlive that build, since the atlas points at its font
 * bytes and ranges.
 */
#include "platform/gui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::gui {
namespace {

// Code points drawn in colour when the emoji font has them.
constexpr ImWchar kEmojiRanges[][2] = {
    {0x231A, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F000, 0x1FAFF},
};

// The whole blocks, for a program that does not list what it draws.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x2BFF, 0xFFFD, 0xFFFD, 0,
};
// Values above 0xFFFF need an ImWchar of 32 bits; with 16 bits these initialisers would not
// compile.
constexpr ImWchar kSymbolRanges[] = {
    0x2000, 0x2BFF, 0x1F000, 0x1FAFF, 0,
};

// Always there, listed or not: typed and stored texts (notes, memory names,
// broadcast lists) are mostly written in them. Latin with Extended-A and -B,
// Greek, Cyrillic with its supplement, general punctuation.
constexpr ImWchar kLetterRanges[][2] = {
    {0x0020, 0x024F}, {0x0370, 0x052F}, {0x2000, 0x206F}, {0x20AC, 0x20AC}, {0xFFFD, 0xFFFD},
};
// Symbola only fills in what DejaVu lacks from here on.
constexpr ImWchar kFirstSymbol = 0x2000;

bool in_emoji_blocks(ImWchar cp) {
    return std::any_of(std::begin(kEmojiRanges), std::end(kEmojiRanges),
                       [cp](const ImWchar* r) { return cp >= r[0] && cp <= r[1]; });
}

bool in_letter_ranges(ImWchar cp) {
    return std::any_of(std::begin(kLetterRanges), std::end(kLetterRanges),
                       [cp](const ImWchar* r) { return cp >= r[0] && cp <= r[1]; });
}

// The error code keeps a missing or unreachable path from throwing. Permission to read is not
// tested here, so bytes() still checks that its stream opened.
bool readable(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// An emoji at its final size, with rows packed at width * 4 bytes and no padding, unlike the
// strike it comes from, whose rows are pitch bytes apart.
struct EmojiBitmap {
    ImWchar codepoint = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // straight, not premultiplied
};

// Area-averaged downscale of a premultiplied BGRA bitmap to straight RGBA.
EmojiBitmap scale_bitmap(ImWchar cp, const EmojiStrike& strike, int dw, int dh) {
    const unsigned char* bgra = strike.bgra.data();
    const int sw = strike.width, sh = strike.height, pitch = strike.pitch;
    EmojiBitmap out{cp, dw, dh, std::vector<unsigned char>(static_cast<std::size_t>(dw) * dh * 4)};
    const double fx = static_cast<double>(sw) / dw;
    const double fy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        // Each target pixel averages the source pixels it covers. Shrinking 10 columns to 4 gives
        // a step of 2.5 and the spans 0-2, 2-5, 5-7 and 7-10, end excluded, so no column is lost.
        // When enlarging, a span could be empty; the max keeps it at one pixel.
        const int y0 = static_cast<int>(y * fy), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
        for (int x = 0; x < dw; ++x) {
            const int x0 = static_cast<int>(x * fx), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
            double acc[4] = {0, 0, 0, 0};
            int n = 0;
            for (int yy = y0; yy < y1 && yy < sh; ++yy)
                for (int xx = x0; xx < x1 && xx < sw; ++xx) {
                    const unsigned char* p = bgra + yy * pitch + xx * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += p[c];
                    ++n;
                }
            unsigned char* d = &out.rgba[(static_cast<std::size_t>(y) * dw + x) * 4];
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // be a division by zero.
            if (n == 0 || acc[3] == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            const double a = acc[3] / n;
            // Averaging is done on premultiplied values so that transparent pixels do not bleed
            // their colour into the edges; the alpha is divided out afterwards. An average of 64
            // under alpha 128 becomes 64 * 255 / 128 = 127.5, stored as 128.
            auto unpremul = [&](double v) {
                return static_cast<unsigned char>(std::clamp(std::lround(v / n * 255.0 / a), 0L, 255L));
            };
            // Red and blue change places here: the source is BGRA, the atlas RGBA.
            d[0] = unpremul(acc[2]);
            d[1] = unpremul(acc[1]);
            d[2] = unpremul(acc[0]);
            d[3] = static_cast<unsigned char>(std::lround(a));
        }
    }
    return out;
}

// One pair per code point: ImGui takes ranges in any order.
std::vector<ImWchar> glyph_ranges(const std::vector<ImWchar>& glyphs, const std::vector<ImWchar>& colour,
                                  ImWchar from) {
    std::vector<ImWchar> ranges;
    for (const auto& r : kLetterRanges) {
        // With from at 0x2000 the Latin, Greek and Cyrillic blocks drop out, while punctuation,
        // 0x20AC and 0xFFFD stay.
        if (r[1] < from) continue;
        ranges.push_back(std::max(r[0], from));
        ranges.push_back(r[1]);
    }
    for (ImWchar cp : glyphs) {
        // The binary search needs colour sorted. Colour code points are skipped because their
        // glyph comes from a custom rectangle, not from an outline font.
        if (cp < from || in_letter_ranges(cp) || std::binary_search(colour.begin(), colour.end(), cp)) continue;
        ranges.push_back(cp);
        ranges.push_back(cp);
    }
    // ImGui reads the list up to this zero.
    ranges.push_back(0);
    return ranges;
}

// The atlas would copy bytes it does not own for every size: it is handed
// them as its own, then told they are not, so the cache keeps the one copy.
ImFont* add_shared_font(ImFontAtlas& atlas, const std::vector<unsigned char>& bytes, const std::string& path,
                        float size, ImFontConfig cfg, const ImWchar* ranges) {
    const auto slash = path.find_last_of('/');
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.0fpx",
                  path.c_str() + (slash == std::string::npos ? 0 : slash + 1), size);
    cfg.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                              size, &cfg, ranges);
    // AddFontFromMemoryTTF appended its entry last, so back() is this font. Left as owned, the
    // atlas would free memory that belongs to the vector.
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

}  // namespace

// The entry is made before the file is read, so a missing or unusable file is remembered as empty
// and not tried again. build_font_atlas holds one result while asking for others, so stored
// vectors must not move when entries are added.
const std::vector<unsigned char>& FontCache::bytes(const std::string& path) {
    auto found = bytes_.find(path);
    if (found != bytes_.end()) return found->second;
    auto& data = bytes_[path];
    if (readable(path)) {
        std::ifstream in(path, std::ios::binary);
        if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // ImGui refuses anything this short.
        if (data.size() <= 100) data.clear();
    }
    return data;
}

// ImGui keeps the pointer rather than a copy of the ranges, so they are stored here; an equal list
// is kept once and gives the same pointer.
const ImWchar* FontCache::keep_ranges(std::vector<ImWchar> ranges) {
    return ranges_.insert(std::move(ranges)).first->data();
}

// Null means either no bitmap in the font or never asked for, so decode_emoji has to run first.
const EmojiStrike* FontCache::emoji(ImWchar codepoint) const {
    auto found = emoji_.find(codepoint);
    return found != emoji_.end() && found->second ? &*found->second : nullptr;
}

void FontCache::decode_emoji(std::span<const ImWchar> codepoints) {
    std::vector<ImWchar> missing;
    for (ImWchar cp : codepoints)
        if (!emoji_.contains(cp)) missing.push_back(cp);
    if (missing.empty()) return;
    // Marked as absent up front: whichever step below fails, these code points are not looked up
    // again.
    for (ImWchar cp : missing) emoji_[cp] = std::nullopt;
    if (!readable(files_.emoji)) return;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, files_.emoji.c_str(), 0, &face) == 0) {
        // A bitmap font: only its fixed strike can be loaded.
        if (face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0) {
            for (ImWchar cp : missing) {
                const FT_UInt index = FT_Get_Char_Index(face, cp);
                // Index 0 is the font's missing glyph. A code point that fails is skipped and the
                // others go on.
                if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) continue;
                const FT_Bitmap& bm = face->glyph->bitmap;
                // scale_bitmap expects four bytes a pixel and rows running downwards, which in
                // FreeType means a positive pitch.
                if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0 || bm.pitch <= 0) continue;
                EmojiStrike strike{static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch, {}};
                // The glyph slot is reused by the next FT_Load_Glyph, so the pixels must be copied
                // out now.
                strike.bgra.assign(bm.buffer, bm.buffer + static_cast<std::size_t>(bm.pitch) * bm.rows);
                emoji_[cp] = std::move(strike);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

void build_font_atlas(ImFontAtlas& atlas, const FontOptions& options, FontCache& cache) {
    // This destroys the atlas's earlier fonts, so ImFont pointers taken from it before are no
    // longer valid.
    atlas.Clear();
    // As tall as its glyphs: rounding up to a power of two nearly doubled it
    // (both renderers take textures of any size).
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    const FontFiles& files = cache.files();
    const std::vector<unsigned char>& text = cache.bytes(files.text);
    // The bold file is read only if a bold size is asked for; without a usable one, bold sizes are
    // drawn with the text font.
    const bool have_bold = !options.bold_sizes.empty() && !cache.bytes(files.bold).empty();
    const std::string& bold = have_bold ? files.bold : files.text;
    const std::vector<unsigned char>& symbols = cache.bytes(files.symbols);

    // An explicit emoji list wins; failing that, the emoji are picked from the glyph list, and
    // with neither the whole blocks are tried. Glyphs 0x41 and 0x1F600 with no emoji list leave
    // just 0x1F600 wanted.
    std::vector<ImWchar> wanted = options.emoji;
    if (wanted.empty() && !options.glyphs.empty()) {
        std::copy_if(options.glyphs.begin(), options.glyphs.end(), std::back_inserter(wanted), in_emoji_blocks);
    } else if (wanted.empty()) {
        for (const auto& range : kEmojiRanges)
            for (ImWchar cp = range[0]; cp <= range[1]; ++cp) wanted.push_back(cp);
    }
    cache.decode_emoji(wanted);
    std::vector<ImWchar> colour;
    std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(colour),
                 [&](ImWchar cp) { return cache.emoji(cp) != nullptr; });
    // Sorted for the search in glyph_ranges, and without duplicates so that a code point gets one
    // rectangle per font.
    std::sort(colour.begin(), colour.end());
    colour.erase(std::unique(colour.begin(), colour.end()), colour.end());

    const ImWchar* text_ranges = kTextRanges;
    const ImWchar* symbol_ranges = kSymbolRanges;
    if (!options.glyphs.empty()) {
        text_ranges = cache.keep_ranges(glyph_ranges(options.glyphs, colour, 0));
        symbol_ranges = cache.keep_ranges(glyph_ranges(options.glyphs, colour, kFirstSymbol));
    }

    struct Face {
        float size;
        const std::string* file;
    };
    // This order is also that of atlas.Fonts: sizes 15 and 20 with bold 18 give fonts 0 and 1
    // regular and 2 bold. Merged symbol fonts add no entry.
    std::vector<Face> faces;
    for (float size : options.sizes.empty() ? std::vector<float>{15.0f} : options.sizes)
        faces.push_back({size, &files.text});
    for (float size : options.bold_sizes) faces.push_back({size, &bold});

    // Emoji waiting for the build: a rectangle has no position, and the atlas no pixels, until
    // then.
    struct Pending {
        int rect;
        EmojiBitmap bitmap;
        ImFont* font;
    };
    std::vector<Pending> pending;
    for (const auto& [size, file] : faces) {
        ImFont* font = nullptr;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.PixelSnapH = true;
        if (!text.empty()) {
            font = add_shared_font(atlas, cache.bytes(*file), *file, size, cfg, text_ranges);
        } else {
            // Without a text font every face, bold included, uses ImGui's built-in one, which
            // would fall back to 13 pixels if no size were set.
            cfg.SizePixels = size;
            font = atlas.AddFontDefault(&cfg);
        }
        if (!symbols.empty()) {
            ImFontConfig merge;
            // Merging goes into the font added last, so this must directly follow the text font of
            // the same face. Glyphs that font already has are kept.
            merge.MergeMode = true;
            merge.OversampleH = 1;
            merge.PixelSnapH = true;
            add_shared_font(atlas, symbols, files.symbols, size, merge, symbol_ranges);
        }
        // Selectors and joiners take no room even where a text is drawn
        // without display_text.
        for (ImWchar cp : {ImWchar(0xFE0E), ImWchar(0xFE0F), ImWchar(0x200D)})
            atlas.AddCustomRectFontGlyph(font, cp, 1, 1, 0.0f, ImVec2(0, 0));
        for (ImWchar cp : colour) {
            const EmojiStrike& strike = *cache.emoji(cp);
            const int dh = std::max(1, static_cast<int>(std::lround(size)));
            // The width follows the strike's proportions: 136 by 128 at size 15 gives a height of
            // 15 and a width of 15.94, rounded to 16.
            const int dw = std::max(1, static_cast<int>(std::lround(static_cast<double>(strike.width) * dh / strike.height)));
            EmojiBitmap bm = scale_bitmap(cp, strike, dw, dh);
            // Centred on the line (the font has no size of its own before the build).
            const float offset_y = std::round((size - static_cast<float>(bm.height)) * 0.5f);
            // The advance is one pixel more than the bitmap, and the half-pixel offset splits it
            // between both sides.
            const int rect = atlas.AddCustomRectFontGlyph(font, cp, bm.width, bm.height,
                                                          static_cast<float>(bm.width) + 1.0f, ImVec2(0.5f, offset_y));
            pending.push_back({rect, std::move(bm), font});
        }
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // This call builds and packs the atlas and returns its own buffer, so the copies below land in
    // the texture data and must precede its upload.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const auto& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        // A rectangle that found no room has no valid position to write to.
        if (!r || !r->IsPacked()) continue;
        for (int y = 0; y < p.bitmap.height; ++y) {
            unsigned char* dst = pixels + (static_cast<std::size_t>(r->Y + y) * width + r->X) * 4;
            std::copy_n(&p.bitmap.rgba[static_cast<std::size_t>(y) * p.bitmap.width * 4],
                        static_cast<std::size_t>(p.bitmap.width) * 4, dst);
        }
    }
    // Colour glyphs are drawn untinted, whatever the text colour.
    for (const auto& p : pending) {
        // The lookup without fallback gives null for an absent glyph; the ordinary one would
        // return the shared fallback glyph, and that would be marked as coloured.
        if (auto* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.bitmap.codepoint)))
            glyph->Colored = 1;
    }
}

}  // namespace platform::gui
