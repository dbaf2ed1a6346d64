#pragma once
// The panic button's layout reset: every window on (45, 0) at a fixed size,
// only the menu and the communication settings left shown.
#include "gui/app/app.hpp"
#include "gui/view/levels_window.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// The size each window with geometry gets, in FloatingWindow order.
WindowGeometry reset_geometry(FloatingWindow w);

void reset_layout(App& app, platform::gui::GuiContext& ctx, const AppSaver& save = default_app_saver());

}  // namespace quorvan
