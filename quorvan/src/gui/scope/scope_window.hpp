#pragma once
// The spectrum and waterfall window.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window: uploads the
// waterfall when it changed, then draws the view.
void draw_scope_window(App& app, platform::gui::GuiContext& ctx);

// The texture "waterfall_texture" created or replaced from `pixels` while
// `dirty`, which it clears.
void upload_waterfall(ScopeState& scope, platform::gui::GuiContext& ctx);

}  // namespace quorvan
