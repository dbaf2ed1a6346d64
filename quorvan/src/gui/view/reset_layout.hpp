#pragma once
// The panic button's layout reset: every window on (45, 0) at its reset
// size, only the menu and the communication settings left shown.
#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// What the reset stores for a window with geometry.
WindowGeometry reset_geometry(FloatingWindow w);
void reset_layout(App& app, platform::gui::GuiContext& ctx, const AppSaver& save = default_app_saver());

}  // namespace quorvan
