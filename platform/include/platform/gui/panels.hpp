#pragma once
// Panels that fill a native window: a strip across the top whose height
// follows its contents, and a central panel for the rest. Call the top
// panels first in a frame; each begin has its end.
#include "imgui.h"

namespace platform::gui {

struct PanelStyle {
    ImU32 fill = IM_COL32(15, 15, 20, 255);
    float inner_margin = 0;
    float border_width = 0;
    ImU32 border = IM_COL32(0, 0, 0, 0);
};

void begin_top_panel(const char* id, const PanelStyle& style);
void end_top_panel();
void begin_central_panel(const char* id, const PanelStyle& style);
void end_central_panel();

}  // namespace platform::gui
