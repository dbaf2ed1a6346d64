#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/window_contents.hpp"

#include "imgui.h"

namespace quorvan {

namespace {
constexpr const char* kDesktopLabel = "Quorvan - Bureau Virtuel Flottant";
// How far the top of a glyph leans right, per point of height.
constexpr float kItalicSlant = 0.2f;
}  // namespace

void draw_desktop_label(platform::gui::GuiContext&) {
    if (!imgui_frame_running()) return;
    const float width = ImGui::CalcTextSize(kDesktopLabel).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int first = dl->VtxBuffer.Size;
    const float baseline = ImGui::GetCursorScreenPos().y + ImGui::GetTextLineHeight();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(38, 38, 43, 255));
    ImGui::TextUnformatted(kDesktopLabel);
    ImGui::PopStyleColor();
    // No italic face in the atlas: the label's glyphs are slanted in place.
    for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (baseline - dl->VtxBuffer[i].pos.y) * kItalicSlant;
}

}  // namespace quorvan
