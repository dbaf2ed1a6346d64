#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

namespace {

// The levels window is never raised: it sits over the metering window.
constexpr FloatingWindow kRaised[] = {FloatingWindow::Vfo,  FloatingWindow::Mid,    FloatingWindow::Right,
                                      FloatingWindow::Scope, FloatingWindow::Clock, FloatingWindow::Menu,
                                      FloatingWindow::Keyer, FloatingWindow::Mem,   FloatingWindow::Config,
                                      FloatingWindow::Wiki,  FloatingWindow::Csv};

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
