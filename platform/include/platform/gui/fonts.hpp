#pragma once
// The fonts every window draws with: DejaVu Sans (and its bold face), Symbola
// for the symbols DejaVu lacks, and colour emoji from Noto Color Emoji as
// custom glyphs.
#include <map>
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

// Colour emoji scaled to one pixel height, straight (not premultiplied) RGBA.
struct EmojiBitmap {
    ImWchar codepoint = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// Decodes the emoji once per size, so several atlases (one per window with
// the GPU-API renderer) do not decode them again.
class EmojiCache {
public:
    explicit EmojiCache(std::string path) : path_(std::move(path)) {}
    // Those of `only` the font has, or all of them when it is empty.
    const std::vector<EmojiBitmap>& bitmaps(float pixel_height, std::span<const ImWchar> only = {});

private:
    using Key = std::pair<float, std::vector<ImWchar>>;
    std::string path_;
    std::map<Key, std::vector<EmojiBitmap>> decoded_;
};

// Loads the fonts into the atlas (one font per size, the regular sizes then
// the bold ones) and builds it as RGBA; missing files fall back to ImGui's
// default font. The caller uploads it.
void build_font_atlas(ImFontAtlas& atlas, const FontOptions& options, EmojiCache& emoji,
                      const FontFiles& files = {});

}  // namespace platform::gui
