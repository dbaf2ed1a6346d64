// The program's atlas holds every glyph its windows draw: the texts of
// "languages.json" in every language and the texts written in the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "main/drawn_glyphs.hpp"
#include "main/startup.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/text.hpp"

namespace quorvan {
namespace {

// The program's folder of the source tree; a compiler cache can make
// __FILE__ relative to a build folder other than the one the test runs in.
const std::filesystem::path kSourceRoot = [] {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    return source && *source ? std::filesystem::path(source) / "quorvan"
                             : std::filesystem::path(__FILE__).parent_path().parent_path();
}();

// The contents of the string and character literals of a C++ source,
// comments skipped.
std::vector<std::string> literals(const std::string& code) {
    std::vector<std::string> out;
    // A quote after a digit separates digits (1'000).
    auto digit_before = [&](std::size_t i) { return i > 0 && std::isdigit(static_cast<unsigned char>(code[i - 1])); };
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (code.compare(i, 2, "R\"") == 0) {
            const std::size_t open = code.find('(', i);
            const std::string close = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = code.find(close, open);
            out.push_back(code.substr(open + 1, end - open - 1));
            i = end + close.size() - 1;
        } else if (code[i] == '"' || (code[i] == '\'' && !digit_before(i))) {
            const char quote = code[i];
            std::string text;
            for (++i; i < code.size() && code[i] != quote; ++i) {
                if (code[i] == '\\') ++i;
                else text += code[i];
            }
            out.push_back(text);
        }
    }
    return out;
}

struct ProgramAtlas {
    ProgramAtlas() {
        const LanguageLoad load = load_language_file(kSourceRoot / "languages.json");
        EXPECT_TRUE(load.config) << load.error;
        if (load.config) language = *load.config;
        options = main_window_options("T", Renderer::OpenGl, language).fonts;
        platform::gui::build_font_atlas(atlas, options, cache);
    }
    // The code points of the text missing from a font of the atlas, by size.
    std::map<float, std::set<char32_t>> missing(std::string_view text) {
        std::map<float, std::set<char32_t>> out;
        for (char32_t cp : platform::gui::drawn_code_points(text))
            for (ImFont* font : atlas.Fonts)
                if (!font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) out[font->FontSize].insert(cp);
        return out;
    }
    LanguageConfig language;
    platform::gui::FontOptions options;
    platform::gui::FontCache cache;
    ImFontAtlas atlas;
};

TEST(DrawnGlyphs, EveryTextOfEveryLanguageAndOfTheCodeIsInTheAtlasAtEachSize) {
    ProgramAtlas p;
    ASSERT_EQ(p.atlas.Fonts.Size, static_cast<int>(std::size(kFontSizes)));
    ASSERT_EQ(p.language.translations.size(), std::size(kLanguageChoices));
    for (const auto& [code, table] : p.language.translations)
        for (const auto& [key, text] : table) EXPECT_TRUE(p.missing(text).empty()) << code << " " << key;

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSourceRoot / "src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::string& text : literals(code)) EXPECT_TRUE(p.missing(text).empty()) << entry.path() << ": " << text;
    }
    EXPECT_GT(files, 50u);

    // The emoji are drawn in colour; the sign of information is a plain glyph.
    for (char32_t cp : {U'🟢', U'🔴', U'📻', U'⚠', U'✈', U'⏰', U'🎛'})
        for (ImFont* font : p.atlas.Fonts) EXPECT_TRUE(font->FindGlyphNoFallback(cp)->Colored) << font->FontSize;
    EXPECT_FALSE(p.atlas.Fonts[0]->FindGlyphNoFallback(U'ℹ')->Colored);
}

// Letters a user types into notes and memory names, whether or not a text
// of the program uses them: Latin Extended-B (Romanian, pinyin), Greek,
// Cyrillic with its supplement (Ukrainian, Kazakh, Komi).
TEST(DrawnGlyphs, TypedLettersAreAtEverySizeAndTheAtlasStaysSmall) {
    ProgramAtlas p;
    for (std::string_view letters : {"ƒȘșȚțǎǐǔƏǝ", "ΑΩαωάέήίόύώϊΐ", "ҐґЄєЇїӘәҚқҢңӨөҮүҺһԀԁ"})
        EXPECT_TRUE(p.missing(letters).empty()) << letters;
    EXPECT_LE(static_cast<long>(p.atlas.TexWidth) * p.atlas.TexHeight, 1024L * 2048L);
}

// The list holds what the texts draw and the atlas nothing of the symbol
// and emoji blocks beyond it.
TEST(DrawnGlyphs, OnlyTheListedSymbolsJoinTheLetters) {
    ProgramAtlas p;
    const std::vector<ImWchar>& glyphs = p.options.glyphs;
    EXPECT_TRUE(std::is_sorted(glyphs.begin(), glyphs.end()));
    for (ImWchar cp : {U'é', U'Я', U'⚙', U'🛠'}) EXPECT_TRUE(std::binary_search(glyphs.begin(), glyphs.end(), cp));
    for (ImWchar cp : {ImWchar(0xFE0F), ImWchar('A')}) EXPECT_FALSE(std::binary_search(glyphs.begin(), glyphs.end(), cp));
    for (ImWchar cp : {U'☀', U'🎉', U'⬛'}) EXPECT_EQ(p.atlas.Fonts[0]->FindGlyphNoFallback(cp), nullptr);
    // The translations' glyphs come from the file read at start.
    LanguageConfig other;
    other.translations["xx"]["k"] = "☀";
    EXPECT_TRUE(std::ranges::binary_search(drawn_glyphs(other), ImWchar(U'☀')));
}

}  // namespace
}  // namespace quorvan
