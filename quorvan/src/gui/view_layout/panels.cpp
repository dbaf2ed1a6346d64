/*
 * Wraps a body of drawing code in a GUI-layer panel, pairing each begin with its end. Outside an
 * ImGui frame the begin and end calls are skipped and the body still runs.
 */
#include "gui/view_layout/panels.hpp"

#include "imgui_internal.h"

namespace quorvan {

bool imgui_frame_running() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    // A context alone is not enough: NewFrame sets this flag and EndFrame clears it, so between
    // frames the panels are left out too.
    return g != nullptr && g->WithinFrameScope;
}

void top_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body) {
    if (!imgui_frame_running()) {
        if (body) body();
        return;
    }
    platform::gui::begin_top_panel(id, style);
    if (body) body();
    platform::gui::end_top_panel();
}

void central_panel(const char* id, const platform::gui::PanelStyle& style, const std::function<void()>& body) {
    if (!imgui_frame_running()) {
        if (body) body();
        return;
    }
    platform::gui::begin_central_panel(id, style);
    if (body) body();
    platform::gui::end_central_panel();
}

void default_central_panel(const char* id, ImU32 fill, const std::function<void()>& body) {
    platform::gui::PanelStyle style;
    style.fill = fill;
    style.inner_margin = 8.0f;
    central_panel(id, style, body);
}

}  // namespace quorvan
