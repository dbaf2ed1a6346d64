#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

namespace {

constexpr platform::gui::Vec2 kLevelsSize{320, 540};

// Whether the window is asked for in this frame; the keyer's flag lives in
// KeyerState and the setting follows it, the menu restarts when hidden.
bool shown_this_frame(FloatingWindow w, App& app, ShellBook& book) {
    switch (w) {
    case FloatingWindow::Keyer:
        if (book.first_frame.exchange(false) && app.show_keyer_window)
            app.keyer.show_window = true;
        else
            app.show_keyer_window = app.keyer.show_window;
        return app.show_keyer_window;
    case FloatingWindow::Menu:
        if (!app.show_menu_window) {
            app.window_open[static_cast<std::size_t>(FloatingWindow::Menu)] = false;
            book.menu_frames.store(0);
        }
        return app.show_menu_window;
    default: return show_flag(app, w);
    }
}

platform::gui::ViewportBuilder describe(FloatingWindow w, const App& app) {
    platform::gui::ViewportBuilder b;
    b.with_title(floating_window_title(app, w));
    if (w == FloatingWindow::Levels) return b.with_inner_size(kLevelsSize);
    const auto i = static_cast<std::size_t>(w);
    // Only on the frame it opens: later frames leave the user's moves alone.
    if (!app.window_open[i]) {
        const WindowGeometry& g = app.window_geometry[i];
        b.with_position({g.x, g.y}).with_inner_size({g.width, g.height});
    }
    return b.with_min_inner_size(floating_window_spec(w).minimum);
}

bool paced(FloatingWindow w) { return floating_window_spec(w).kind == ShellKind::View; }

}  // namespace

void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested,
                           const ShellServices& services) {
    const bool embedded = ctx.embed_viewports();
    for (FloatingWindow w : kShowOrder) {
        if (!shown_this_frame(w, app, *services.book)) continue;
        if (embedded) {
            // No native windows: nothing is drawn, the views still pace.
            if (paced(w) && services.pace) {
                const ShellInput in = services.read_input ? services.read_input(ctx) : read_shell_input(ctx);
                services.pace(ctx, shell_uncapped(w, app, in));
            }
            continue;
        }
        // The host runs a window's frame only when it needs one; the final
        // geometry must not wait for that.
        if (root_close_requested) {
            if (auto info = ctx.viewport_info_of(floating_window_id(w)))
                capture_at_root_close(w, app, *info, *services.book);
        }
        ctx.show_viewport_immediate(floating_window_id(w), describe(w, app), [&](platform::gui::GuiContext& inner) {
            run_window_shell(w, inner, app, root_close_requested, services);
        });
    }
}

void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested) {
    static const ShellServices services = default_shell_services();
    show_floating_windows(app, ctx, root_close_requested, services);
}

}  // namespace quorvan
