#pragma once
// The main menu: show and hide the floating windows, pick the theme, open
// the local help pages.
#include <array>
#include <optional>

#include "gui/app/app.hpp"
#include "gui/view/levels_window.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

enum class MenuEntry { Config, Memories, Gains, ImportExport, Info, Vfo, RxView, MemoriesList, Waterfall, Keyer, Clock };

struct MenuCheckbox {
    MenuEntry entry;
    const char* pictogram;
    const char* key;
};
// Tools first (five), then the floating desktop (six).
extern const std::array<MenuCheckbox, 11> kMenuCheckboxes;
inline constexpr std::size_t kToolCheckboxCount = 5;

// The show flag a checkbox edits.
bool& menu_show_flag(App& app, MenuEntry entry);

// The rules of a checkbox that changed: ticking only shows the window;
// unticking also forgets it was open (so it reopens at its stored place) and
// saves. The levels window saves on every change.
void apply_menu_toggle(App& app, MenuEntry entry, bool ticked, const AppSaver& save);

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
