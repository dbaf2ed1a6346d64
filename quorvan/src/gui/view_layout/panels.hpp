#pragma once
// The panels of our windows, on the GUI layer's panels; without a running
// ImGui frame (headless tests of the shells) the body runs alone.
#include <functional>

#include "platform/gui/panels.hpp"

namespace quorvan {

bool imgui_frame_running();

void top_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body);
void central_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body);
// A central panel as the floating windows have it: the theme's panel fill
// and an 8-point margin.
void default_central_panel(const char* id, ImU32 fill, const std::function<void()>& body);

}  // namespace quorvan
