#pragma once
// The main menu: show and hide the floating windows, pick the theme, open
// the local help pages.
#include <array>
#include <optional>

#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// One checkbox per floating window but the menu itself.
struct MenuCheckbox {
    FloatingWindow window;
    const char* pictogram;
    const char* key;
};
// Tools first (five), then the floating desktop (six).
extern const std::array<MenuCheckbox, 11> kMenuCheckboxes;
inline constexpr std::size_t kToolCheckboxCount = 5;

// The show flag a checkbox edits: the window's own, but the keyer's state
// for the keyer (show_keyer_window follows it).
bool& menu_show_flag(App& app, FloatingWindow w);

// The rules of a checkbox that changed: ticking only shows the window;
// unticking also forgets it was open (so it reopens at its stored place) and
// saves. The levels window saves on every change.
void apply_menu_toggle(App& app, FloatingWindow w, bool ticked, const AppSaver& save);

struct HelpPage {
    const char* pictogram;
    const char* key;
    const char* file;
};
extern const std::array<HelpPage, 3> kHelpPages;

void draw_menu_window(App& app, platform::gui::GuiContext& ctx, const AppSaver& save);
// Called by the menu's shell once per frame of its window.
void menu_window_contents(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
