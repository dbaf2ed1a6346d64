#include "gui/app/frame_steps.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/settings/save_settings.hpp"

namespace quorvan {

void handle_root_close(App& app, platform::gui::GuiContext& ctx, bool root_close_requested) {
    if (!root_close_requested) return;
    save_settings(app);
    // Unkeys the radio and ends the link before the windows go.
    disconnect(app, ctx.clock());
}

}  // namespace quorvan
