/*
 * Draws the main bar as one row 22 points high and passes its clicks on with the calls held in
 * TopBarActions. draw_top_bar works from left to right through menu toggle, version, LED and
 * status text, then draw_connect_buttons sets the remaining buttons against the right edge. The
 * status text is clipped where those buttons begin, so their total width is computed before they
 * are drawn. The pieces share row_top, the window y read once at the start, and set their own y
 * from it. top_bar_view collects the state behind the row without drawing.
 */
#include "gui/view_layout/contents_top_bar.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "comm_network/tcp_serial_bridge.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/version.hpp"
#include "gui/view/reset_layout.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "imgui_internal.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {
constexpr float kRowHeight = 22.0f;
constexpr float kMenuWidth = 130.0f, kPowerWidth = 85.0f, kPanicWidth = 90.0f;
constexpr Rgb kVersionColour{96, 96, 96};
// The bar's own fill, laid over a button that takes no clicks.
constexpr ImU32 kFadeVeil = IM_COL32(20, 20, 25, 150);

// Puts the next item of height `h` in the middle of the row.
void centre_in_row(float row_top, float h) { ImGui::SetCursorPosY(row_top + std::max(0.0f, (kRowHeight - h) * 0.5f)); }

// SameLine goes back to the line of the previous item, whose y may have been centred, so y is
// reset to row_top before the line is drawn. The next item stays in the row but has to set its own
// y.
void vertical_separator(float row_top) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

constexpr float kPanicTextSize = 11.0f, kPanicMargin = 3.0f;

// An invisible button takes the click and the draw list paints its area afterwards, so the fill
// already reflects a click in the frame it happens.
bool panic_button(const LanguageConfig& language) {
    const ImVec2 r0 = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##panic", {kPanicWidth, kRowHeight});
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 r1{r0.x + kPanicWidth, r0.y + kRowHeight};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r0, r1, to_imgui(panic_fill(clicked, hovered)), 4.0f);
    dl->AddRect(r0, r1, IM_COL32(255, 255, 255, 40), 4.0f, 0, 1.0f);  // white at alpha 40
    const std::string text = "! " + std::string(tr(language, "btn_panic")) + " !";
    // The margins leave 84 of the 90 points for the label. fit_label shrinks or splits a longer
    // translation, and the clip rectangle cuts what still sticks out.
    const ImVec2 box{kPanicWidth - 2 * kPanicMargin, kRowHeight};
    dl->PushClipRect(r0, r1, true);
    draw_fitted_lines(dl, fit_label(text, kPanicTextSize, box), {r0.x + kPanicMargin, r0.y}, box,
                      IM_COL32(255, 255, 255, 255));
    dl->PopClipRect();
    return clicked;
}

// A text too long for the row at the bar's size: smaller, wrapped before
// `right` (screen x) and centred on the row, which keeps its height.
void wrapped_status_text(const StatusLine& line, float right, float row_top) {
    constexpr float kSize = 11.0f;
    ImFont* font = font_for_size(kSize);
    const std::string shown = platform::gui::display_text(line.text);
    ImGui::SetCursorPosY(row_top);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // At least 1, because ImGui takes a wrap width of 0 as no wrapping.
    const float wrap = std::max(1.0f, right - at.x);
    const ImVec2 extent = font->CalcTextSizeA(kSize, FLT_MAX, wrap, shown.c_str(), shown.c_str() + shown.size());
    // Two lines of 11 points fill the 22-point row exactly; three would start 5.5 points above it.
    const ImVec2 pos{at.x, at.y + (kRowHeight - extent.y) * 0.5f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const float dx : {0.0f, 0.5f})  // strong, as the one-line status
        dl->AddText(font, kSize, {pos.x + dx, pos.y}, to_imgui(line.colour), shown.c_str(),
                    shown.c_str() + shown.size(), wrap);
    // Only the row's height is reserved, however many lines were drawn, so the layout does not
    // grow.
    ImGui::Dummy({std::min(extent.x, wrap), kRowHeight});
}

std::string button_text(const LanguageConfig& language, const char* key) {
    return platform::gui::display_text(" " + std::string(tr(language, key)) + " ");
}

std::string link_button_text(const App& app) {
    return button_text(app.language, app.link_running ? "btn_disconnect" : "btn_connect");
}

// Screen order: power | panic | connect or disconnect.
float connect_buttons_width(const App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float link_width = ImGui::CalcTextSize(link_button_text(app).c_str()).x + style.FramePadding.x * 2;
    // The last term covers two separators, each 1 point wide with item spacing on both sides: with
    // a spacing of 8 it is 34, which makes 209 plus the link button. It has to match what
    // draw_connect_buttons lays out.
    return kPowerWidth + kPanicWidth + link_width + 2 * (1.0f + 2 * style.ItemSpacing.x);
}

// Window x of the buttons' left end, so the last one ends at the content's right edge.
float connect_buttons_left(float width) { return ImGui::GetWindowContentRegionMax().x - width; }

// A power toggle; `enabled` false draws it faded and drops its clicks.
bool power_button(const std::string& text, bool selected, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = draw_toggle_button(text, selected, kPowerWidth, kRowHeight);
    ImGui::EndDisabled();
    // The item rectangle is that of the last item submitted, so the veil must follow the toggle
    // directly.
    if (!enabled) ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kFadeVeil, 4.0f);
    return clicked && enabled;
}
}  // namespace

// The lambdas hold ctx by reference and clock is a plain pointer, so the result must not outlive
// ctx.
TopBarActions default_top_bar_actions(platform::gui::GuiContext& ctx) {
    TopBarActions a;
    a.clock = &ctx.clock();
    a.connect = [&ctx](App& app) {
        // The handle owns a copy of the requester, so a later repaint request does not go through
        // ctx.
        platform::gui::RepaintRequester requester = ctx.repaint_requester();
        return connect(app, RepaintHandle{[requester] { requester.request(); }}, ctx.clock());
    };
    a.disconnect = [&ctx](App& app) { disconnect(app, ctx.clock()); };
    a.reset_layout = [&ctx](App& app) { reset_layout(app, ctx); };
    a.save = default_app_saver();
    a.local_address = [] { return local_ip_address(); };
    return a;
}

void draw_connect_buttons(App& app, const TopBarActions& actions, float row_top) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The row draws the set it began with, even when the power click ends the link.
    const bool linked = app.link_running;
    // Text and width are taken before any click is handled, so the link button keeps the width
    // that went into the total.
    const std::string link_text = link_button_text(app);
    const float link_width = ImGui::CalcTextSize(link_text.c_str()).x + style.FramePadding.x * 2;
    const float total = connect_buttons_width(app);
    ImGui::SameLine();
    // Against the right edge even when the status line is long: it is clipped instead.
    ImGui::SetCursorPosX(connect_buttons_left(total));

    centre_in_row(row_top, kRowHeight);
    // Without a link, power on is offered and faded unless power_on_enabled; with an answering
    // radio, power off; with a link but no answer yet, power on at full strength.
    if (!linked) {
        if (power_button(tr(app.language, "lbl_power_on"), false, power_on_enabled(app)))
            click_power_on_unlinked(app, actions.connect);
    } else if (app.radio_answered) {
        if (power_button(tr(app.language, "lbl_power_off"), true, true))
            click_power_off(app, *actions.clock, actions.disconnect);
    } else if (power_button(tr(app.language, "lbl_power_on"), false, true)) {
        click_power_on_linked(app);
    }

    vertical_separator(row_top);
    centre_in_row(row_top, kRowHeight);
    // reset_layout may be empty and the click then does nothing, whereas the power-off click
    // dereferences clock, which must be set.
    if (panic_button(app.language) && actions.reset_layout) actions.reset_layout(app);
    vertical_separator(row_top);

    centre_in_row(row_top, ImGui::GetFrameHeight());
    if (ImGui::Button(link_text.c_str(), {link_width, 0})) {
        // Follows the label that was drawn, not link_running as an earlier click may have left it.
        if (linked)
            actions.disconnect(app);
        else
            click_connect(app, actions.connect);
    }
}

void draw_top_bar(App& app, const TopBarActions& actions) {
    const float row_top = ImGui::GetCursorPosY();
    const float text_height = ImGui::GetTextLineHeight();

    centre_in_row(row_top, kRowHeight);
    if (draw_toggle_button(tr(app.language, "menu_file"), app.show_menu_window, kMenuWidth, kRowHeight))
        toggle_menu_window(app, actions.save);
    vertical_separator(row_top);

    centre_in_row(row_top, text_height);
    const std::string version = "v" + version_text();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(kVersionColour));
    ImGui::TextUnformatted(version.c_str());
    ImGui::PopStyleColor();
    vertical_separator(row_top);

    centre_in_row(row_top, 14.0f);
    draw_status_led(app.link_running && app.radio_answered);
    ImGui::SameLine(0.0f, 2.0f);
    const StatusLine line = status_line(app, actions.local_address);
    // Screen x where the status text must end. With the buttons starting at window x 700 and a
    // spacing of 8, that is 692 from the window's left edge.
    const float clip_right = ImGui::GetWindowPos().x + connect_buttons_left(connect_buttons_width(app)) -
                             ImGui::GetStyle().ItemSpacing.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect({ImGui::GetWindowPos().x, ImGui::GetWindowPos().y},
                     {clip_right, ImGui::GetWindowPos().y + ImGui::GetWindowHeight()}, true);
    if (line.small) {
        wrapped_status_text(line, clip_right, row_top);
    } else {
        centre_in_row(row_top, text_height);
        strong_sized_text(line.text, ImGui::GetFontSize(), to_imgui(line.colour));
    }
    // Popped before the buttons are drawn, since they lie to the right of the clip edge and would
    // be cut away.
    dl->PopClipRect();

    draw_connect_buttons(app, actions, row_top);
}

TopBarView top_bar_view(const App& app) {
    // The values follow the field order of TopBarView. The LED test repeats the one in
    // draw_top_bar; any further state the row shows has to be added here as well, or its change
    // goes unnoticed.
    return {status_line(app, {}),  app.link_running && app.radio_answered, app.link_running, app.radio_answered,
            app.show_menu_window, power_on_enabled(app),    app.selected_theme, app.language.active_language};
}

void draw_top_bar(App& app, platform::gui::GuiContext& ctx) {
    // Frame logic can run without a toolkit frame (tests of the loop): nothing to draw into.
    if (!imgui_frame_running()) return;
    draw_top_bar(app, default_top_bar_actions(ctx));
}

}  // namespace quorvan
