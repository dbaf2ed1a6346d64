#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

constexpr FloatingWindow kShowOrder[kFloatingWindowCount] = {
    FloatingWindow::Wiki,  FloatingWindow::Config, FloatingWindow::Mem,   FloatingWindow::Csv,
    FloatingWindow::Gains, FloatingWindow::Keyer,  FloatingWindow::Menu,  FloatingWindow::Vfo,
    FloatingWindow::Mid,   FloatingWindow::Right,  FloatingWindow::Scope, FloatingWindow::Clock,
};

namespace {

consteval bool each_window_once() {
    for (std::size_t w = 0; w < kFloatingWindowCount; ++w) {
        int seen = 0;
        for (FloatingWindow s : kShowOrder) seen += static_cast<std::size_t>(s) == w;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(each_window_once(), "every floating window is opened once a frame");

// Whether the window is asked for in this frame; the keyer's flag lives in
// KeyerState and the setting follows it, the menu restarts when hidden.
bool shown_this_frame(const FloatingWindowEntry& desc, App& app, ShellBook& book) {
    bool& shown = desc.show_flag(app);
    switch (desc.kind) {
    case ShellKind::Keyer:
        if (book.first_frame.exchange(false) && shown)
            app.keyer.show_window = true;
        else
            shown = app.keyer.show_window;
        break;
    case ShellKind::Menu:
        if (!shown) {
            app.window_open[static_cast<std::size_t>(desc.window)] = false;
            book.menu_frames.store(0);
        }
        break;
    default: break;
    }
    return shown;
}

platform::gui::ViewportBuilder describe(const FloatingWindowEntry& desc, const App& app) {
    platform::gui::ViewportBuilder b;
    b.with_title(floating_window_title(app, desc.window));
    if (!has_geometry(desc.window)) return b.with_inner_size({desc.fixed_size.width, desc.fixed_size.height});
    const auto i = static_cast<std::size_t>(desc.window);
    // Only on the frame it opens: later frames leave the user's moves alone.
    if (!app.window_open[i]) {
        const WindowGeometry& g = app.window_geometry[i];
        b.with_position({g.x, g.y}).with_inner_size({g.width, g.height});
    }
    return b.with_min_inner_size({desc.minimum.width, desc.minimum.height});
}

}  // namespace

void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested,
                           const ShellServices& services) {
    const bool embedded = ctx.embed_viewports();
    for (FloatingWindow w : kShowOrder) {
        const FloatingWindowEntry& desc = floating_window_spec(w);
        if (!shown_this_frame(desc, app, *services.book)) continue;
        if (embedded) {
            // No native windows: nothing is drawn, the views still pace.
            if (desc.kind == ShellKind::View && services.pace) {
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
        ctx.show_viewport_immediate(floating_window_id(w), describe(desc, app), [&](platform::gui::GuiContext& inner) {
            desc.shell(inner, app, root_close_requested, services);
        });
    }
}

void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested) {
    static const ShellServices services = default_shell_services();
    show_floating_windows(app, ctx, root_close_requested, services);
}

}  // namespace quorvan
