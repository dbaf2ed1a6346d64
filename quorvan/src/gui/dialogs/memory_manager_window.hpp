#pragma once
// The memory manager window (viewport key "mem_manager_window").
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_memory_manager(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
