/*
 * Turns the selected theme into ImGui's global style. apply_theme has theme_visuals pick one entry
 * of a constant colour table and arrange it by widget state, then write_visuals copies the result
 * into the style's colours, corners and border widths. No result is kept between calls, so a
 * changed selected_theme shows only after apply_theme has run again with an ImGui context present.
 */
#include "gui/view_layout/theme.hpp"

#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"

namespace quorvan {

namespace {

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {r, g, b, a}; }

// Rows of the colour table, one column per theme: Dark, MediumDark, Colorful, Light.
struct Column {
    // The table below fills these fields by position and they share one type, so two swapped
    // colours still compile. A new field needs its value at the same place in all four entries.
    Rgba ni_fg, in_fg, hov_fg, act_fg, open_border, cursor, shadow, panel, win_border, win_fill, warning, code,
        extreme, link, sel_fill, open_sec, open_fill, act_sec, act_fill, hov_sec, hov_fill, hov_border, in_sec,
        in_fill, ni_sec, ni_fill, ni_border, open_fg, act_border;
    bool dark;
};

// theme_visuals uses the numeric value of Theme as the index here, so the entries must stay in the
// order of that enumeration.
constexpr Column kColumns[4] = {
    {rgb(140, 140, 140), rgb(220, 220, 220), rgb(255, 255, 255), rgb(0, 0, 0), rgb(60, 60, 60), rgb(192, 222, 255),
     rgb(0, 0, 0, 96), rgb(12, 12, 14), rgb(60, 60, 60), rgb(18, 18, 22), rgb(255, 143, 0), rgb(64, 64, 64),
     rgb(10, 10, 10), rgb(90, 170, 255), rgb(0, 230, 118), rgb(45, 45, 45), rgb(27, 27, 27), rgb(55, 55, 55),
     rgb(0, 230, 118), rgb(70, 70, 70), rgb(55, 55, 60), rgb(150, 150, 150), rgb(60, 60, 60), rgb(45, 45, 50),
     rgb(27, 27, 27), rgb(25, 25, 30), rgb(45, 45, 50), rgb(210, 210, 210), rgb(255, 255, 255), true},
    {rgb(140, 140, 140), rgb(230, 230, 230), rgb(255, 255, 255), rgb(0, 0, 0), rgb(60, 60, 60), rgb(192, 222, 255),
     rgb(0, 0, 0, 96), rgb(30, 34, 38), rgb(60, 60, 60), rgb(38, 42, 47), rgb(255, 143, 0), rgb(64, 64, 64),
     rgb(10, 10, 10), rgb(90, 170, 255), rgb(150, 120, 20), rgb(45, 45, 45), rgb(27, 27, 27), rgb(55, 55, 55),
     rgb(200, 150, 20), rgb(70, 70, 70), rgb(70, 78, 88), rgb(150, 150, 150), rgb(60, 60, 60), rgb(58, 64, 72),
     rgb(27, 27, 27), rgb(48, 52, 58), rgb(68, 74, 82), rgb(210, 210, 210), rgb(255, 255, 255), true},
    {rgb(140, 140, 140), rgb(240, 240, 240), rgb(255, 255, 255), rgb(0, 0, 0), rgb(60, 60, 60), rgb(192, 222, 255),
     rgb(0, 0, 0, 96), rgb(10, 16, 24), rgb(60, 60, 60), rgb(15, 23, 33), rgb(255, 143, 0), rgb(64, 64, 64),
     rgb(10, 10, 10), rgb(90, 170, 255), rgb(255, 215, 0), rgb(45, 45, 45), rgb(27, 27, 27), rgb(55, 55, 55),
     rgb(255, 215, 0), rgb(70, 70, 70), rgb(44, 68, 88), rgb(150, 150, 150), rgb(60, 60, 60), rgb(32, 48, 64),
     rgb(27, 27, 27), rgb(20, 32, 44), rgb(32, 48, 64), rgb(210, 210, 210), rgb(255, 255, 255), true},
    {rgb(30, 30, 35), rgb(30, 30, 35), rgb(0, 0, 0), rgb(255, 255, 255), rgb(160, 160, 160), rgb(0, 83, 125),
     rgb(0, 0, 0, 25), rgb(255, 255, 255), rgb(190, 190, 190), rgb(244, 245, 247), rgb(255, 100, 0),
     rgb(230, 230, 230), rgb(255, 255, 255), rgb(0, 155, 255), rgb(13, 71, 161), rgb(220, 220, 220),
     rgb(220, 220, 220), rgb(165, 165, 165), rgb(13, 71, 161), rgb(220, 220, 220), rgb(205, 208, 215),
     rgb(105, 105, 105), rgb(230, 230, 230), rgb(220, 223, 228), rgb(248, 248, 248), rgb(233, 235, 238),
     rgb(200, 203, 208), rgb(0, 0, 0), rgb(0, 0, 0), false},
};

// Scales the colour's own alpha instead of replacing it: 0.5 makes an opaque colour half
// transparent, while 1.0 leaves an already see-through one as it was.
ImVec4 with_alpha(Rgba c, float alpha) {
    ImVec4 v = to_imvec4(c);
    v.w *= alpha;
    return v;
}

}  // namespace

// Maps 0..255 to 0..1 linearly, alpha included: the dark shadow's alpha of 96 becomes about 0.38.
// The float divisor matters, as an integer division would give 0 for everything below 255.
ImVec4 to_imvec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

ThemeVisuals theme_visuals(Theme theme) {
    const auto index = static_cast<std::size_t>(theme);
    // A value outside the table falls back to the first entry, Dark. A negative one is covered as
    // well, since the cast to size_t makes it very large.
    const Column& c = kColumns[index < 4 ? index : 0];
    ThemeVisuals v;
    v.dark_mode = c.dark;
    // The values go by position: fill, secondary fill, border, border width, foreground,
    // foreground width, rounding, expansion. Here the border is 1.5 wide, the corners are rounded
    // by 2 and the expansion is 0.
    v.non_interactive = {c.ni_fill, c.ni_sec, c.ni_border, 1.5f, c.ni_fg, 1.0f, 2, 0};
    // At rest a widget has no outline: the border is fully transparent and its width is 0.
    v.inactive = {c.in_fill, c.in_sec, rgb(0, 0, 0, 0), 0.0f, c.in_fg, 1.0f, 2, 0};
    v.hovered = {c.hov_fill, c.hov_sec, c.hov_border, 1.0f, c.hov_fg, 1.0f, 3, 1};
    v.active = {c.act_fill, c.act_sec, c.act_border, 1.0f, c.act_fg, 1.0f, 2, 1};
    v.open = {c.open_fill, c.open_sec, c.open_border, 1.0f, c.open_fg, 1.0f, 2, 0};
    v.selection_fill = c.sel_fill;
    // Shares the pressed state's foreground, which contrasts with the selection fill: black on the
    // bright green of Dark, white on the deep blue of Light.
    v.selection_stroke = c.act_fg;
    v.hyperlink = c.link;
    // Alpha 0 makes this invisible, so the alternate table rows that take it in write_visuals look
    // like the others.
    v.faint_background = rgb(5, 5, 5, 0);
    v.extreme_background = c.extreme;
    v.code_background = c.code;
    v.warning_text = c.warning;
    v.error_text = rgb(255, 0, 0);
    v.window_fill = c.win_fill;
    v.window_border = c.win_border;
    v.panel_fill = c.panel;
    v.text_cursor = c.cursor;
    // By position: offset x, offset y, blur, spread, colour. Only the colour of the window shadow
    // goes on into ImGui's style; the offsets and blur stay in ThemeVisuals.
    v.window_shadow = {10, 20, 15, 0, c.shadow};
    v.popup_shadow = {6, 10, 8, 0, c.shadow};
    return v;
}

// Overwrites the given style in place. Colours not assigned here, such as those of ImGui's window
// switching overlay, keep what they held, so they do not follow a change of theme.
void write_visuals(const ThemeVisuals& v, ImGuiStyle& style) {
    ImVec4* col = style.Colors;
    col[ImGuiCol_Text] = to_imvec4(v.inactive.foreground);
    col[ImGuiCol_TextDisabled] = to_imvec4(v.non_interactive.foreground);
    col[ImGuiCol_WindowBg] = to_imvec4(v.window_fill);
    // Transparent, so a child region shows the fill of the window or panel behind it.
    col[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    col[ImGuiCol_PopupBg] = to_imvec4(v.window_fill);
    col[ImGuiCol_Border] = to_imvec4(v.window_border);
    col[ImGuiCol_BorderShadow] = to_imvec4(v.window_shadow.colour);
    col[ImGuiCol_FrameBg] = to_imvec4(v.extreme_background);
    col[ImGuiCol_FrameBgHovered] = to_imvec4(v.hovered.fill);
    // A pressed state's fill is the theme's accent colour and its secondary fill a grey. Pressed
    // frames, scrollbar grabs and buttons take the grey; the pressed slider grab takes the accent.
    col[ImGuiCol_FrameBgActive] = to_imvec4(v.active.secondary_fill);
    // The three title colours are equal, so a title bar drawn by ImGui does not show by its colour
    // whether its window has the focus.
    col[ImGuiCol_TitleBg] = to_imvec4(v.panel_fill);
    col[ImGuiCol_TitleBgActive] = to_imvec4(v.panel_fill);
    col[ImGuiCol_TitleBgCollapsed] = to_imvec4(v.panel_fill);
    col[ImGuiCol_MenuBarBg] = to_imvec4(v.panel_fill);
    col[ImGuiCol_ScrollbarBg] = to_imvec4(v.panel_fill);
    col[ImGuiCol_ScrollbarGrab] = to_imvec4(v.inactive.fill);
    col[ImGuiCol_ScrollbarGrabHovered] = to_imvec4(v.hovered.fill);
    col[ImGuiCol_ScrollbarGrabActive] = to_imvec4(v.active.secondary_fill);
    col[ImGuiCol_CheckMark] = to_imvec4(v.selection_fill);
    col[ImGuiCol_SliderGrab] = to_imvec4(v.selection_fill);
    col[ImGuiCol_SliderGrabActive] = to_imvec4(v.active.fill);
    // Buttons use the secondary fills, unlike headers and tabs at rest. In Dark that gives grey 60
    // at rest, 70 hovered and 55 pressed.
    col[ImGuiCol_Button] = to_imvec4(v.inactive.secondary_fill);
    col[ImGuiCol_ButtonHovered] = to_imvec4(v.hovered.secondary_fill);
    col[ImGuiCol_ButtonActive] = to_imvec4(v.active.secondary_fill);
    col[ImGuiCol_Header] = to_imvec4(v.inactive.fill);
    col[ImGuiCol_HeaderHovered] = to_imvec4(v.hovered.fill);
    col[ImGuiCol_HeaderActive] = to_imvec4(v.open.fill);
    col[ImGuiCol_Separator] = to_imvec4(v.non_interactive.border);
    col[ImGuiCol_SeparatorHovered] = to_imvec4(v.hovered.border);
    col[ImGuiCol_SeparatorActive] = to_imvec4(v.active.border);
    col[ImGuiCol_ResizeGrip] = to_imvec4(v.non_interactive.border);
    col[ImGuiCol_ResizeGripHovered] = to_imvec4(v.hovered.border);
    col[ImGuiCol_ResizeGripActive] = to_imvec4(v.active.border);
    col[ImGuiCol_Tab] = to_imvec4(v.inactive.fill);
    col[ImGuiCol_TabHovered] = to_imvec4(v.hovered.fill);
    col[ImGuiCol_TabActive] = to_imvec4(v.open.secondary_fill);
    col[ImGuiCol_TabUnfocused] = to_imvec4(v.inactive.fill);
    col[ImGuiCol_TabUnfocusedActive] = to_imvec4(v.open.secondary_fill);
    col[ImGuiCol_TableHeaderBg] = to_imvec4(v.non_interactive.secondary_fill);
    col[ImGuiCol_TableBorderStrong] = to_imvec4(v.non_interactive.border);
    col[ImGuiCol_TableBorderLight] = to_imvec4(v.non_interactive.border);
    col[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    col[ImGuiCol_TableRowBgAlt] = to_imvec4(v.faint_background);
    // Selected text is drawn over its own glyphs: the selection fill, see-through.
    col[ImGuiCol_TextSelectedBg] = with_alpha(v.selection_fill, 0.5f);
    col[ImGuiCol_DragDropTarget] = to_imvec4(v.selection_fill);
    col[ImGuiCol_NavHighlight] = to_imvec4(v.hyperlink);
    col[ImGuiCol_PlotLines] = to_imvec4(v.inactive.foreground);
    col[ImGuiCol_PlotLinesHovered] = to_imvec4(v.selection_fill);
    col[ImGuiCol_PlotHistogram] = to_imvec4(v.selection_fill);
    col[ImGuiCol_PlotHistogramHovered] = to_imvec4(v.active.fill);
    // The factor 1.0 keeps the shadow's own alpha, so the dimming behind a modal window is about
    // 0.38 in the three dark themes and 0.10 in Light.
    col[ImGuiCol_ModalWindowDimBg] = with_alpha(v.window_shadow.colour, 1.0f);

    style.WindowRounding = v.window_rounding;
    style.WindowBorderSize = v.window_border_width;
    style.ChildRounding = v.non_interactive.rounding;
    style.ChildBorderSize = v.non_interactive.border_width;
    style.PopupRounding = v.menu_rounding;
    style.PopupBorderSize = v.open.border_width;
    style.FrameRounding = v.inactive.rounding;
    // ImGui has one frame border width for all states, so the resting state's 0 also holds for
    // hovered and pressed frames, although their visuals carry a width of 1. The frame rounding
    // likewise comes from the resting state, 2 and not the hovered 3.
    style.FrameBorderSize = v.inactive.border_width;
    style.GrabRounding = v.inactive.rounding;
    style.TabRounding = v.inactive.rounding;
    style.ScrollbarRounding = v.inactive.rounding;
    style.TabBorderSize = v.inactive.border_width;
}

void apply_theme(App& app, platform::gui::GuiContext&) {
    // ImGui::GetStyle needs a current context, so a headless run must leave before it.
    if (ImGui::GetCurrentContext() == nullptr) return;
    write_visuals(theme_visuals(app.selected_theme), ImGui::GetStyle());
}

}  // namespace quorvan
