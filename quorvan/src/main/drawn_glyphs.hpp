#pragma once
// What the font atlas holds beyond the letters it always has (Latin, Greek,
// Cyrillic, common punctuation): the glyphs the windows draw.
#include <string_view>
#include <vector>

#include "gui/app/language.hpp"
#include "imgui.h"

namespace quorvan {

// The symbols and emoji of the texts written in the code and drawn by the
// windows: menu entries, window titles, the default memories' categories,
// link statuses. A drawn text that brings a new one adds it here.
inline constexpr std::string_view kFixedTextSymbols = "ℹ⏰⏳▼○●★⚙⚠⚡✈✏🎙🎚🎛🎨👤💻📂📈📊📋📕📖📥📻🔄🔌🔍🔴🖥🗑🛠🟢";

// The code points of every text of every language, of the language names and
// of the fixed texts, sorted, each once.
std::vector<ImWchar> drawn_glyphs(const LanguageConfig& language);

}  // namespace quorvan
