#pragma once
// The fonts every window draws with: DejaVu Sans (and its bold face), Symbola
// for the symbols DejaVu lacks, and colour emoji from Noto Color Emoji as
// custom glyphs.
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "platform/gui/context.hpp"

namespace platform::gui {

struct FontFiles {
    std::string text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";  // the regular face when missing
    std::string symbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
    std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

// A colour emoji at the emoji font's own strike: premultiplied BGRA rows.
struct EmojiStrike {
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::vector<unsigned char> bgra;
};

// What the atlases are built from, read once for every size and every atlas
// (one per window with the GPU-API renderer): the font files' bytes and the
// colour emoji, each decoded on first use and scaled to each size.
class FontCache {
public:
    explicit FontCache(FontFiles files = {}) : files_(std::move(files)) {}
    const FontFiles& files() const { return files_; }
    // The file's bytes; empty when it cannot be read.
    const std::vector<unsigned char>& bytes(const std::string& path);
    // Decodes those of the code points not tried yet (the font opened once).
    void decode_emoji(std::span<const ImWchar> codepoints);
    // The emoji font's bitmap of a decoded code point; null when it has none.
    const EmojiStrike* emoji(ImWchar codepoint) const;
    // Glyph ranges (pairs, 0-terminated) that live as long as the cache: an
    // atlas keeps pointing at them after its build.
    const ImWchar* keep_ranges(std::vector<ImWchar> ranges);

private:
    FontFiles files_;
    std::map<std::string, std::vector<unsigned char>> bytes_;
    std::map<ImWchar, std::optional<EmojiStrike>> emoji_;  // nullopt: not in the font
    std::set<std::vector<ImWchar>> ranges_;
};

// Loads the fonts into the atlas (one font per size, the regular sizes then
// the bold ones) and builds it as RGBA; missing files fall back to ImGui's
// default font. The caller uploads it, then may free its pixels
// (ClearTexData).
void build_font_atlas(ImFontAtlas& atlas, const FontOptions& options, FontCache& cache);

}  // namespace platform::gui
