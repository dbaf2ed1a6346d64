/*
 * Gathers the code points above 0x7E from the fixed symbols, the language names and all
 * translations into one list for the font atlas.
 */
#include "main/drawn_glyphs.hpp"

#include <algorithm>

#include "platform/gui/text.hpp"

namespace quorvan {

std::vector<ImWchar> drawn_glyphs(const LanguageConfig& language) {
    std::vector<ImWchar> out;
    auto add = [&](std::string_view text) {
        for (char32_t cp : platform::gui::drawn_code_points(text))
            if (cp > 0x7E) out.push_back(static_cast<ImWchar>(cp));
    };
    add(kFixedTextSymbols);
    for (const auto& choice : kLanguageChoices) add(choice.name);
    for (const auto& [code, table] : language.translations)
        for (const auto& [key, text] : table) add(text);
    // Sorting comes first because unique drops only neighbouring repeats.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace quorvan
