#pragma once
// The levels window (eleven level sliders and a close button), the
// information window and the row under its text.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/radio_types.hpp"
#include "gui/app/app.hpp"
#include "gui/view/widgets.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// save_settings by default; tests count the saves instead.
using AppSaver = std::function<void(const App&)>;
const AppSaver& default_app_saver();

struct LevelSlider {
    const char* label_key;
    std::uint8_t App::*field;
    RadioCommand::Tag command;
    Rgb colour;
};
extern const std::array<LevelSlider, 11> kLevelSliders;

// What a moved slider does: stamps the user action, sends its level while
// the link runs (answered or not) and saves every setting.
void apply_level_change(App& app, const LevelSlider& slider, platform::SteadyTime now, const AppSaver& save);

// The levels window body: the sliders, then a close button that only clears
// show_gains_window.
void draw_level_sliders(App& app, platform::Clock& clock, const AppSaver& save = default_app_saver());

// Reloads "info.txt" of the working directory into `info_text`; a failure
// keeps the text as it was. True when it was replaced.
bool reload_info_text(std::string& info_text);
// The reload button and its grey note, in one row.
void draw_info_editor_row(const LanguageConfig& language, std::string& info_text);

// Window contents called by the shells once per frame of their window.
void wiki_window_contents(App& app, platform::gui::GuiContext& ctx);
void gains_window_contents(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
