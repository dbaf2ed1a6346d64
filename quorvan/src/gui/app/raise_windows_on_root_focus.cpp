#include "gui/app/frame_steps.hpp"

#include <cstddef>
#include <iterator>

#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

namespace {

constexpr FloatingWindow kRaised[] = {FloatingWindow::Vfo,  FloatingWindow::Mid,    FloatingWindow::Right,
                                      FloatingWindow::Scope, FloatingWindow::Clock, FloatingWindow::Menu,
                                      FloatingWindow::Keyer, FloatingWindow::Mem,   FloatingWindow::Config,
                                      FloatingWindow::Wiki,  FloatingWindow::Csv};
// The levels window sits over the metering window.
constexpr FloatingWindow kNeverRaised[] = {FloatingWindow::Gains};

// A window added to the table must be placed in one of the two lists.
consteval bool each_window_in_one_list() {
    for (std::size_t w = 0; w < kFloatingWindowCount; ++w) {
        std::size_t seen = 0;
        for (FloatingWindow r : kRaised) seen += static_cast<std::size_t>(r) == w;
        for (FloatingWindow r : kNeverRaised) seen += static_cast<std::size_t>(r) == w;
        if (seen != 1) return false;
    }
    return std::size(kRaised) + std::size(kNeverRaised) == kFloatingWindowCount;
}
static_assert(each_window_in_one_list(), "every floating window is raised or named as never raised, once");

}  // namespace

void raise_windows_on_root_focus(App& app, platform::gui::GuiContext& ctx) {
    if (!app.focused_viewport) {
        app.last_focused_viewport.reset();
        return;
    }
    if (app.focused_viewport == app.last_focused_viewport) return;
    if (*app.focused_viewport == "root") {
        for (FloatingWindow w : kRaised)
            if (show_flag(app, w))
                ctx.send_viewport_cmd_to(floating_window_id(w), platform::gui::ViewportCommand::focus());
        // Raising the others took the focus away; the bar keeps it.
        ctx.send_viewport_cmd_to(platform::gui::ROOT_VIEWPORT, platform::gui::ViewportCommand::focus());
    }
    app.last_focused_viewport = app.focused_viewport;
}

}  // namespace quorvan
