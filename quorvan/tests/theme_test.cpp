/*
 * Checks the colour sets of the four themes, their transfer into ImGui's global style, and the
 * placing of the main window's two panels. The first test compares theme_visuals() with a table of
 * expected values, and the second relies on that function as its reference for what apply_theme()
 * writes. Tests that touch ImGui need a HeadlessImGui alive first, because the style and the
 * windows belong to its context.
 */
#include "gui/view_layout/theme.hpp"

#include <gtest/gtest.h>

#include "gui/app/frame_steps.hpp"
#include "imgui_internal.h"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

TEST(Theme, FourColourSets) {
    struct Case {
        Theme theme;
        bool dark;
        // The rows must follow this order, as they are filled by position. Only the shadows spell
        // out a fourth number, their alpha; the others take Rgba's default.
        Rgba panel, window, selection, active_fill, active_text, inactive_text, hovered_fill, shadow;
    } cases[] = {
        {Theme::Dark, true, {12, 12, 14}, {18, 18, 22}, {0, 230, 118}, {0, 230, 118}, {0, 0, 0}, {220, 220, 220},
         {55, 55, 60}, {0, 0, 0, 96}},
        {Theme::MediumDark, true, {30, 34, 38}, {38, 42, 47}, {150, 120, 20}, {200, 150, 20}, {0, 0, 0},
         {230, 230, 230}, {70, 78, 88}, {0, 0, 0, 96}},
        {Theme::Colorful, true, {10, 16, 24}, {15, 23, 33}, {255, 215, 0}, {255, 215, 0}, {0, 0, 0}, {240, 240, 240},
         {44, 68, 88}, {0, 0, 0, 96}},
        {Theme::Light, false, {255, 255, 255}, {244, 245, 247}, {13, 71, 161}, {13, 71, 161}, {255, 255, 255},
         {30, 30, 35}, {205, 208, 215}, {0, 0, 0, 25}},
    };
    for (const Case& c : cases) {
        const ThemeVisuals v = theme_visuals(c.theme);
        // Printed with each failure to tell which theme's row was wrong.
        const int t = static_cast<int>(c.theme);
        EXPECT_EQ(v.dark_mode, c.dark) << t;
        EXPECT_EQ(v.panel_fill, c.panel) << t;
        EXPECT_EQ(v.window_fill, c.window) << t;
        EXPECT_EQ(v.selection_fill, c.selection) << t;
        EXPECT_EQ(v.active.fill, c.active_fill) << t;
        EXPECT_EQ(v.active.foreground, c.active_text) << t;
        // Shares the table's active text colour: the selection's stroke and the active foreground
        // must be the same in each theme.
        EXPECT_EQ(v.selection_stroke, c.active_text) << t;
        EXPECT_EQ(v.inactive.foreground, c.inactive_text) << t;
        EXPECT_EQ(v.hovered.fill, c.hovered_fill) << t;
        EXPECT_EQ(v.window_shadow.colour, c.shadow) << t;
        // The same in every theme.
        EXPECT_EQ(v.inactive.border_width, 0.0f);
        EXPECT_EQ(v.inactive.border.a, 0);
        EXPECT_EQ(v.non_interactive.border_width, 1.5f);
        EXPECT_EQ(v.hovered.rounding, 3.0f);
        EXPECT_EQ(v.hovered.expansion, 1.0f);
        EXPECT_EQ(v.error_text, (Rgba{255, 0, 0}));
        EXPECT_EQ(v.faint_background, (Rgba{5, 5, 5, 0}));
        EXPECT_EQ(v.window_rounding, 8.0f);
        EXPECT_EQ(v.menu_rounding, 6.0f);
        EXPECT_EQ(v.window_shadow.offset_y, 20.0f);
        EXPECT_EQ(v.popup_shadow.blur, 8.0f);
    }
}

// Rounds each channel to 8 bits and packs the four into one integer, so colours compare exactly,
// without float noise.
ImU32 packed(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

TEST(Theme, AppliedEveryFrameOverTheStyleColoursOnly) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui gui;
    App app;
    // An x spacing of 3 differs from ImGui's default of 8, so a theme that reset the whole style
    // would be caught by the last check in the loop.
    ImGui::GetStyle().ItemSpacing = ImVec2(3, 4);
    // The themes follow one another on the same style, so each pass also shows that the previous
    // theme's colours were replaced.
    for (Theme theme : {Theme::Dark, Theme::Light, Theme::Colorful, Theme::MediumDark}) {
        app.selected_theme = theme;
        apply_theme(app, ctx);
        const ThemeVisuals v = theme_visuals(theme);
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_EQ(packed(s.Colors[ImGuiCol_WindowBg]), packed(to_imvec4(v.window_fill)));
        EXPECT_EQ(packed(s.Colors[ImGuiCol_Text]), packed(to_imvec4(v.inactive.foreground)));
        EXPECT_EQ(packed(s.Colors[ImGuiCol_Button]), packed(to_imvec4(v.inactive.secondary_fill)));
        EXPECT_EQ(s.WindowRounding, 8.0f);
        EXPECT_EQ(s.PopupRounding, 6.0f);
        EXPECT_EQ(s.ItemSpacing.x, 3.0f) << "spacing is not the theme's";
    }
}

// The main window's panels in a real frame: the top strip's height follows
// its contents and the central panel takes the rest.
TEST(MainPanels, TopThenCentral) {
    platform::FakeClock clock;
    platform::gui::FakeGuiContext ctx(clock);
    platform::gui::HeadlessImGui gui({900, 45});
    App app;
    // ImGui sizes a window to its contents from what it measured in the frame before, so the top
    // strip's height has settled only in the second frame.
    for (int i = 0; i < 2; ++i) {
        gui.new_frame();
        show_top_panel(app, ctx);
        show_central_panel(app, ctx);
        gui.end_frame();
    }
    ImGuiWindow* top = ImGui::FindWindowByName("##top_panel");
    ImGuiWindow* central = ImGui::FindWindowByName("##central_panel");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(top->Pos.y, 0.0f);
    EXPECT_EQ(top->Size.x, 900.0f);
    EXPECT_GE(top->Size.y, 16.0f) << "an 8-point margin on each side";
    // The central panel begins exactly where the top strip ends, with neither gap nor overlap.
    EXPECT_EQ(central->Pos.y, top->Size.y);
}

}  // namespace
}  // namespace quorvan
