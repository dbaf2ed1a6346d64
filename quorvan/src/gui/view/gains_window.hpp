#pragma once
// The levels window: eleven level sliders and a close button.
#include <array>
#include <cstdint>

#include "comm/radio_types.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "gui/view/widgets.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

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

// Called by the window's shell once per frame of the window.
void gains_window_contents(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
