/*
 * Records in the App whether the root viewport has focus, counting unknown as unfocused, and
 * returns its close request.
 */
#include "gui/app/frame_steps.hpp"

namespace quorvan {

bool capture_root_focus(App& app, platform::gui::GuiContext& ctx) {
    const platform::gui::ViewportInfo info = ctx.viewport_info();
    app.focused_viewport.reset();
    if (info.focused.value_or(false)) app.focused_viewport = "root";
    return info.close_requested;
}

}  // namespace quorvan
