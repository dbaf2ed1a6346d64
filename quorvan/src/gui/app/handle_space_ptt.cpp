/*
 * Passes the space keys to apply_space_ptt with the window's pointer, focus and text-field state;
 * an unknown pointer or focus counts as false.
 */
#include "gui/app/frame_steps.hpp"
#include "gui/app/space_ptt.hpp"

namespace quorvan {

void handle_space_ptt(App& app, platform::gui::GuiContext& ctx) {
    const platform::gui::ViewportInfo info = ctx.viewport_info();
    const SpaceTarget target{info.pointer_inside.value_or(false) || info.focused.value_or(false), text_field_active()};
    apply_space_ptt(app, read_space_keys(), target, ctx.clock());
}

}  // namespace quorvan
