#pragma once
// The four colour sets of the interface and how they reach ImGui's style.
#include <cstdint>

#include "gui/app/app.hpp"
#include "imgui.h"

namespace quorvan {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One widget state: at rest, hovered, pressed, open, or not interactive.
struct WidgetVisuals {
    Rgba fill;
    Rgba secondary_fill;  // button background
    Rgba border;
    float border_width = 0;
    Rgba foreground;  // text and icons
    float foreground_width = 1.0f;
    float rounding = 0;
    float expansion = 0;
};

struct Shadow {
    float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
    Rgba colour;
};

struct ThemeVisuals {
    bool dark_mode = true;
    WidgetVisuals non_interactive, inactive, hovered, active, open;
    Rgba selection_fill, selection_stroke;
    float selection_stroke_width = 1.0f;
    Rgba hyperlink, faint_background, extreme_background, code_background, warning_text, error_text;
    Rgba window_fill, window_border, panel_fill, text_cursor;
    float text_cursor_width = 2.0f;
    float window_rounding = 8, window_border_width = 1.0f, menu_rounding = 6;
    Shadow window_shadow, popup_shadow;
    float resize_corner = 12, clip_margin = 3;
};

ThemeVisuals theme_visuals(Theme theme);

// Writes the visual part of the style (colours, corners, borders) and leaves
// spacing, text sizes and interaction as they are.
void write_visuals(const ThemeVisuals& v, ImGuiStyle& style);

ImVec4 to_imvec4(Rgba c);

}  // namespace quorvan
