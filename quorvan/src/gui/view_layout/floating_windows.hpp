#pragma once
// The shells that run around each floating window's contents, once per
// frame of the window; each window's facts are its row of the table.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "gui/app/app.hpp"
#include "gui/app/space_ptt.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// The order in which the windows are opened every frame.
extern const FloatingWindow kShowOrder[kFloatingWindowCount];

platform::gui::ViewportId floating_window_id(FloatingWindow w);
std::string floating_window_title(const App& app, FloatingWindow w);
// The flag the settings store for the window (show_keyer_window for the keyer).
inline bool& show_flag(App& app, FloatingWindow w) { return floating_window_spec(w).show_flag(app); }

// This frame's input of the window being drawn, as the shells read it.
struct ShellInput {
    platform::gui::ViewportInfo info;
    bool arrow_left = false, arrow_right = false, arrow_up = false, arrow_down = false;
    SpaceKeys space;
    bool any_key_down = false;
    float wheel_y = 0;
    bool text_editing = false;  // a text field holds the keyboard focus
};
ShellInput read_shell_input(platform::gui::GuiContext& ctx);

std::optional<platform::gui::Rect> viewport_inner_rect(platform::gui::GuiContext& ctx);
bool arrow_down_pressed(platform::gui::GuiContext& ctx);

// Viewport keys of windows known to be minimised; one lock per set, held for
// one insert or removal only.
class MinimisedSet {
public:
    bool insert(const std::string& key);  // true when it was not there
    bool erase(const std::string& key);   // true when it was there
    bool contains(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

// What the shells keep between frames outside the App.
struct ShellBook {
    MinimisedSet menu, dialogs, views;
    std::atomic<std::uint32_t> menu_frames{0};  // frames since the menu was shown
    std::atomic<bool> first_frame{true};        // the keyer's one-shot
};
ShellBook& process_shell_book();

// The seams of the shells: pacing, saving, input, contents.
struct ShellServices {
    std::function<bool(platform::gui::GuiContext&, bool uncapped)> pace;
    std::function<void(const App&)> save;
    std::function<ShellInput(platform::gui::GuiContext&)> read_input;
    std::function<void(FloatingWindow, App&, platform::gui::GuiContext&)> draw_contents;
    ShellBook* book = nullptr;
};
ShellServices default_shell_services();

// The final geometry of the menu, a dialog or the keyer as the main window
// closes, from the window's last report (its shell may have no frame due).
void capture_at_root_close(FloatingWindow w, App& app, const platform::gui::ViewportInfo& info,
                           const ShellBook& book);

// Whether the window's frame leaves the 16 ms cap (operating views only).
bool shell_uncapped(FloatingWindow w, const App& app, const ShellInput& input);

// One frame of each window's shell, in the window's own context; the close
// flag (the main window's close request) is read by the menu, dialog and
// keyer shells only.
void vfo_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                      const ShellServices& services = default_shell_services());
void mid_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                      const ShellServices& services = default_shell_services());
void right_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                        const ShellServices& services = default_shell_services());
void scope_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                        const ShellServices& services = default_shell_services());
void clock_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                        const ShellServices& services = default_shell_services());
void menu_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                       const ShellServices& services = default_shell_services());
void csv_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                      const ShellServices& services = default_shell_services());
void wiki_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                       const ShellServices& services = default_shell_services());
void config_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                         const ShellServices& services = default_shell_services());
void mem_manager_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                              const ShellServices& services = default_shell_services());
void keyer_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                        const ShellServices& services = default_shell_services());
void gains_window_shell(platform::gui::GuiContext& ctx, App& app, bool root_close = false,
                        const ShellServices& services = default_shell_services());

// The shells' rules of single windows, named by their rows.
bool vfo_uncapped(const App& app, const ShellInput& in);
bool metering_uncapped(const App& app, const ShellInput& in);
bool scope_uncapped(const App& app, const ShellInput& in);
// Wheel and arrow tuning over the VFO panel, then the Space bar.
void vfo_tuning_and_space(platform::gui::GuiContext& ctx, App& app, const ShellInput& in);
// Arrow tuning while the spectrum window has the focus.
void scope_arrow_tuning(platform::gui::GuiContext& ctx, App& app, const ShellInput& in);

// The same step as the frame's, with its seams given.
void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested,
                           const ShellServices& services);

}  // namespace quorvan
