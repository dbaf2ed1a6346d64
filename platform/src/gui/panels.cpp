/*
 * Stacks full-width panels down from the top of the main viewport and gives a central panel the
 * height that remains. Each end_top_panel adds its window's height to a total kept per ImGui
 * context, which the next begin reads, so the top panels must come before the central one. Each
 * begin needs its matching end, which also pops the style.
 */
#include "platform/gui/panels.hpp"

#include <cfloat>
#include <map>

namespace platform::gui {
namespace {

// Height taken by the top panels of each context in its current frame.
struct Used {
    int frame = -1;
    float top = 0;
};
std::map<ImGuiContext*, Used>& used_by_context() {
    static std::map<ImGuiContext*, Used> used;  // GUI thread only
    return used;
}

Used& used_now() {
    Used& u = used_by_context()[ImGui::GetCurrentContext()];
    // The first call in a frame starts the total again at 0; the initial -1 matches no frame
    // count.
    if (u.frame != ImGui::GetFrameCount()) u = {ImGui::GetFrameCount(), 0};
    return u;
}

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void push_style(const PanelStyle& s) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(s.inner_margin, s.inner_margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, s.border_width);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, s.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, s.border);
}

void pop_style() {
    // These counts must match the pushes in push_style.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

}  // namespace

void begin_top_panel(const char* id, const PanelStyle& style) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const Used& u = used_now();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + u.top));
    // Equal minimum and maximum pin the width; only the height follows the contents.
    ImGui::SetNextWindowSizeConstraints(ImVec2(vp->Size.x, 0), ImVec2(vp->Size.x, FLT_MAX));
    push_style(style);
    ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize);
}

void end_top_panel() {
    // Read before End, while this panel is still the current window.
    used_now().top += ImGui::GetWindowHeight();
    ImGui::End();
    pop_style();
}

void begin_central_panel(const char* id, const PanelStyle& style) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float top = used_now().top;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + top));
    // Panels of 30 and 20 in a viewport 600 high leave 550.
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y > top ? vp->Size.y - top : 0));
    push_style(style);
    ImGui::Begin(id, nullptr, kPanelFlags);
}

void end_central_panel() {
    ImGui::End();
    pop_style();
}

}  // namespace platform::gui
