/*
 * Shows the information text in a scrolling child window with a reload row beneath it. The text
 * lives in App::info_text; a reload replaces it only after the whole file has been read and
 * checked. The text is measured before the child opens, so that the child is only as tall as it
 * needs to be.
 */
#include "gui/view/info_window.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "gui/view/widgets.hpp"
#include "platform/gui/text.hpp"
#include "platform/text.hpp"

namespace quorvan {

// Works on a local string and moves it into `info_text` as the last step, which is why the early
// returns leave the old text whole. An empty file sets failbit on `text`, which is not tested, so
// it goes on as an empty string.
bool reload_info_text(std::string& info_text) {
    std::ifstream in(kInfoFile, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    std::string s = std::move(text).str();
    if (!platform::is_valid_utf8(s)) return false;
    info_text = std::move(s);
    return true;
}

void draw_info_editor_row(const LanguageConfig& language, std::string& info_text) {
    const std::string reload = platform::gui::display_text(tr(language, "btn_reload_info"));
    if (ImGui::Button(reload.c_str())) reload_info_text(info_text);
    ImGui::SameLine();
    // No italic face in the atlas: the note is told apart by size and colour.
    sized_text(tr(language, "lbl_info_edit_note"), 11.0f, IM_COL32(160, 160, 160, 255));
}

void wiki_window_contents(App& app, platform::gui::GuiContext&) {
    constexpr float kMaxHeight = 350.0f;
    constexpr float kTextSize = 13.0f;
    // Taken before the reload button is drawn, so a reloaded text appears from the next frame.
    const std::string shown = platform::gui::display_text(app.info_text);
    ImFont* font = font_for_size(kTextSize);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for a scrollbar and padding whether or not they show. The floor of 1 matters
    // because ImGui takes a wrap width of 0 as no wrapping.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x - style.ScrollbarSize - style.WindowPadding.x * 2, 1.0f);
    const float text_height =
        font->CalcTextSizeA(kTextSize, 1e9f, wrap, shown.c_str(), shown.c_str() + shown.size()).y;
    // With padding 8, a text 100 high gives a child of 116; one 400 high is held at 350 and
    // scrolls.
    const float height = std::min(kMaxHeight, text_height + style.WindowPadding.y * 2);
    if (ImGui::BeginChild("##info_text", {0, height}, ImGuiChildFlags_None, ImGuiWindowFlags_None)) {
        ImGui::PushFont(font);
        // Scales the font from its own size to 13; a face of size 26 would get 0.5. The scale is
        // put back to 1 before the font is popped.
        ImGui::SetWindowFontScale(kTextSize / font->FontSize);
        ImGui::PushTextWrapPos(0.0f);
        // Unformatted, so a percent sign in the file is not read as a format.
        ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
        ImGui::PopTextWrapPos();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    // ImGui wants EndChild whatever BeginChild returned, hence its place outside the if.
    ImGui::EndChild();
    ImGui::Dummy({0, 10});
    draw_info_editor_row(app.language, app.info_text);
}

}  // namespace quorvan
