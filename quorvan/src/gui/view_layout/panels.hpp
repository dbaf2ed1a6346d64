#pragma once
// The panels of our windows, on the GUI layer's panels; without a running
// ImGui frame (headless tests of the shells) the body runs alone.
#include <functional>

#include "platform/gui/panels.hpp"

namespace quorvan {

bool imgui_frame_running();

void top_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body);
void central_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body);
// A central panel in the current style's own fill and margin.
void default_central_panel(const char* id, const std::function<void()>& body);

}  // namespace quorvan
