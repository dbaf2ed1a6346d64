#pragma once
// The information window: the text of "info.txt" and the row under it.
#include <string>

#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Reloads "info.txt" of the working directory into `info_text`; a failure
// keeps the text as it was. True when it was replaced.
bool reload_info_text(std::string& info_text);

// The reload button and its grey note, in one row.
void draw_info_editor_row(const LanguageConfig& language, std::string& info_text);

// Called by the window's shell once per frame of the window.
void wiki_window_contents(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
