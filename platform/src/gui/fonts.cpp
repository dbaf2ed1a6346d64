#include "platform/gui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace platform::gui {
namespace {

// Code points drawn in colour when the emoji font has them.
constexpr ImWchar kEmojiRanges[][2] = {
    {0x231A, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F000, 0x1FAFF},
};

constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x2BFF, 0xFFFD, 0xFFFD, 0,
};
constexpr ImWchar kSymbolRanges[] = {
    0x2000, 0x2BFF, 0x1F000, 0x1FAFF, 0,
};

bool readable(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Area-averaged downscale of a premultiplied BGRA bitmap to straight RGBA.
EmojiBitmap scale_bitmap(ImWchar cp, const unsigned char* bgra, int sw, int sh, int pitch, int dw, int dh) {
    EmojiBitmap out{cp, dw, dh, std::vector<unsigned char>(static_cast<std::size_t>(dw) * dh * 4)};
    const double fx = static_cast<double>(sw) / dw;
    const double fy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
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
            if (n == 0 || acc[3] == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            const double a = acc[3] / n;
            auto unpremul = [&](double v) {
                return static_cast<unsigned char>(std::clamp(std::lround(v / n * 255.0 / a), 0L, 255L));
            };
            d[0] = unpremul(acc[2]);
            d[1] = unpremul(acc[1]);
            d[2] = unpremul(acc[0]);
            d[3] = static_cast<unsigned char>(std::lround(a));
        }
    }
    return out;
}

}  // namespace

const std::vector<EmojiBitmap>& EmojiCache::bitmaps(float pixel_height, std::span<const ImWchar> only) {
    Key key{pixel_height, std::vector<ImWchar>(only.begin(), only.end())};
    auto found = decoded_.find(key);
    if (found != decoded_.end()) return found->second;
    auto& list = decoded_[std::move(key)];
    if (!readable(path_)) return list;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return list;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path_.c_str(), 0, &face) == 0) {
        // A bitmap font: only its fixed strike can be loaded.
        if (face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0) {
            auto take = [&](ImWchar cp) {
                const FT_UInt index = FT_Get_Char_Index(face, cp);
                if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return;
                const FT_Bitmap& bm = face->glyph->bitmap;
                if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return;
                const int dh = std::max(1, static_cast<int>(std::lround(pixel_height)));
                const int dw =
                    std::max(1, static_cast<int>(std::lround(static_cast<double>(bm.width) * dh / bm.rows)));
                list.push_back(scale_bitmap(cp, bm.buffer, static_cast<int>(bm.width), static_cast<int>(bm.rows),
                                            bm.pitch, dw, dh));
            };
            if (only.empty()) {
                for (const auto& range : kEmojiRanges)
                    for (ImWchar cp = range[0]; cp <= range[1]; ++cp) take(cp);
            } else {
                for (ImWchar cp : only) take(cp);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return list;
}

void build_font_atlas(ImFontAtlas& atlas, const FontOptions& options, EmojiCache& emoji, const FontFiles& files) {
    atlas.Clear();
    const bool have_text = readable(files.text);
    const std::string& bold = readable(files.bold) ? files.bold : files.text;
    const bool have_symbols = readable(files.symbols);
    struct Pending {
        int rect;
        const EmojiBitmap* bitmap;
        ImFont* font;
    };
    std::vector<Pending> pending;
    struct Face {
        float size;
        const std::string* file;
    };
    std::vector<Face> faces;
    for (float size : options.sizes.empty() ? std::vector<float>{15.0f} : options.sizes)
        faces.push_back({size, &files.text});
    for (float size : options.bold_sizes) faces.push_back({size, &bold});
    for (const auto& [size, file] : faces) {
        ImFont* font = nullptr;
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.PixelSnapH = true;
        if (have_text) {
            font = atlas.AddFontFromFileTTF(file->c_str(), size, &cfg, kTextRanges);
        } else {
            cfg.SizePixels = size;
            font = atlas.AddFontDefault(&cfg);
        }
        if (have_symbols) {
            ImFontConfig merge;
            merge.MergeMode = true;
            merge.OversampleH = 1;
            merge.PixelSnapH = true;
            atlas.AddFontFromFileTTF(files.symbols.c_str(), size, &merge, kSymbolRanges);
        }
        // Selectors and joiners take no room even where a text is drawn
        // without display_text.
        for (ImWchar cp : {ImWchar(0xFE0E), ImWchar(0xFE0F), ImWchar(0x200D)})
            atlas.AddCustomRectFontGlyph(font, cp, 1, 1, 0.0f, ImVec2(0, 0));
        for (const auto& bm : emoji.bitmaps(size, options.emoji)) {
            // Centred on the line (the font has no size of its own before the build).
            const float offset_y = std::round((size - static_cast<float>(bm.height)) * 0.5f);
            const int rect = atlas.AddCustomRectFontGlyph(font, bm.codepoint, bm.width, bm.height,
                                                          static_cast<float>(bm.width) + 1.0f,
                                                          ImVec2(0.5f, offset_y));
            pending.push_back({rect, &bm, font});
        }
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const auto& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        if (!r || !r->IsPacked()) continue;
        for (int y = 0; y < p.bitmap->height; ++y) {
            unsigned char* dst = pixels + (static_cast<std::size_t>(r->Y + y) * width + r->X) * 4;
            std::copy_n(&p.bitmap->rgba[static_cast<std::size_t>(y) * p.bitmap->width * 4],
                        static_cast<std::size_t>(p.bitmap->width) * 4, dst);
        }
    }
    // Colour glyphs are drawn untinted, whatever the text colour.
    for (const auto& p : pending) {
        if (auto* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.bitmap->codepoint)))
            glyph->Colored = 1;
    }
}

}  // namespace platform::gui
