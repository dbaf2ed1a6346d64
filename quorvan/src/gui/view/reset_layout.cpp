/*
 * Puts the window layout back to its defaults in two passes over the floating window table. The
 * first rewrites stored geometry and hides the windows; the second sends move and resize commands
 * to the viewports that are moved at once. Between them the menu and configuration windows are set
 * to show, and the result is saved last.
 */
#include "gui/view/reset_layout.hpp"

#include "gui/view_layout/floating_window_table.hpp"

namespace quorvan {

namespace {

constexpr float kResetX = 45.0f;
constexpr float kResetY = 0.0f;

// Only the operating views and the menu are moved at once; the others take
// their stored geometry when they next open.
bool moved_now(const FloatingWindowEntry& w) { return w.kind == ShellKind::View || w.kind == ShellKind::Menu; }

}  // namespace

WindowGeometry reset_geometry(FloatingWindow w) {
    const WindowSize& s = floating_window_spec(w).reset_size;
    return {s.width, s.height, kResetX, kResetY};
}

void reset_layout(App& app, platform::gui::GuiContext& ctx, const AppSaver& save) {
    using platform::gui::ViewportCommand;
    app.last_user_action = ctx.clock().now();
    for (const FloatingWindowEntry& w : kFloatingWindows) {
        // Windows without stored geometry are skipped; the enum value is the index into the array.
        if (has_geometry(w.window)) app.window_geometry[static_cast<std::size_t>(w.window)] = reset_geometry(w.window);
        w.show_flag(app) = false;
    }
    app.keyer.show_window = false;
    // Set after the loop, so that its clearing of show flags cannot undo these two.
    app.show_menu_window = true;
    app.show_config_window = true;
    app.window_open.fill(false);
    for (const FloatingWindowEntry& w : kFloatingWindows) {
        if (!moved_now(w)) continue;
        const auto id = platform::gui::viewport_id_from_key(w.viewport_key);
        ctx.send_viewport_cmd_to(id, ViewportCommand::outer_position({kResetX, kResetY}));
        ctx.send_viewport_cmd_to(id, ViewportCommand::inner_size({w.reset_size.width, w.reset_size.height}));
    }
    // Comes last so that the saved settings hold the new geometry and flags.
    save(app);
}

}  // namespace quorvan
