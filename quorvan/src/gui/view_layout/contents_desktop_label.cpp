/*
 * Draws one fixed label centred in the width the window has left, or from the cursor on when there
 * is less room than the text needs.
 */
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/window_contents.hpp"

#include "gui/view/widgets.hpp"
#include "imgui.h"

namespace quorvan {

namespace {
constexpr const char* kDesktopLabel = "Quorvan - Bureau Virtuel Flottant";
}  // namespace

void draw_desktop_label(platform::gui::GuiContext&) {
    if (!imgui_frame_running()) return;
    const float width = ImGui::CalcTextSize(kDesktopLabel).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // GetCursorPosX is added because the cursor need not start at 0.
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    slanted_text(kDesktopLabel, IM_COL32(38, 38, 43, 255));
}

}  // namespace quorvan
