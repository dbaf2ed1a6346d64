#pragma once
// The small drawing pieces the operating windows share: the 3-D toggle
// button, the status LEDs, the rounded panel frame, the level slider and the
// dotted frequency text. They keep nothing between frames.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/app.hpp"
#include "imgui.h"

namespace quorvan {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
ImU32 to_imgui(Rgb c, std::uint8_t alpha = 255);

// The colours a theme hands the widgets.
struct WidgetPalette {
    Rgb active_fill, active_text;      // a selected button
    Rgb inactive_fill, inactive_text;  // an unselected button
    Rgb frame_border, frame_fill;      // panel_frame
    friend bool operator==(const WidgetPalette&, const WidgetPalette&) = default;
};
WidgetPalette widget_palette(Theme theme);

// The palette the widgets draw with on this (the GUI) thread; set once per
// frame from the selected theme. Dark until set.
void set_widget_theme(Theme theme);
const WidgetPalette& current_widget_palette();

// Section and form titles: (13, 71, 161) in the light theme, else (100, 200, 255).
Rgb section_colour(Theme theme);

// The atlas font nearest to `size` points.
ImFont* font_for_size(float size);
// The largest size up to `size` at which `shown` (display text) is at most
// `width` wide on one line.
float fitting_text_size(std::string_view shown, float size, float width);
// A label shrunk to fit stops at this share of the window's font: 10 of its
// 14 points, the size of the smallest notes the windows draw as texts to read.
// Below it the strokes of accents and Cyrillic run together.
inline constexpr float kSmallestLabelShare = 10.0f / 14.0f;
float smallest_label_size();  // of the current window's font

// A fixed label as it fits a box, one or two lines `size` apart.
struct FittedLines {
    std::vector<std::string> lines;  // display text
    float size = 0.0f;
};
// `text` (stored text) whole in `box`: on one line at `size`, or smaller down
// to the smallest label size; else on two lines split at a space or at a soft
// hyphen (U+00AD, where the translation lets a word break; drawn as "-").
// Of the splits, the one that keeps the text largest, then the most even.
FittedLines fit_label(std::string_view text, float size, ImVec2 box);
// Where line `i` starts, from the top left of the box it is centred in.
ImVec2 fitted_line_offset(const FittedLines& fitted, std::size_t i, ImVec2 box);
// The lines centred in the box whose top left is `at`, on the draw list.
void draw_fitted_lines(ImDrawList* dl, const FittedLines& fitted, ImVec2 at, ImVec2 box, ImU32 colour);

// ImGui::BeginCombo `width` wide with a "##" id, whose closed text is drawn
// smaller when it would not fit beside the arrow, down to the smallest label
// size.
bool begin_fitted_combo(const char* id, std::string_view closed, float width);
// A plain label at the given size and colour.
void sized_text(std::string_view text, float size, ImU32 colour);
// The same, strong: the atlas has no bold face, so a second pass half a point
// to the right thickens it, as the selected toggle buttons are drawn.
void strong_sized_text(std::string_view text, float size, ImU32 colour);

// One width x height button at the cursor; true in the frame it was clicked.
// `selected` draws it pressed with a halo, as a toggle that is on.
bool draw_toggle_button(std::string_view text, bool selected, float width, float height);

void draw_status_led(bool on);  // 14 x 14, in the main bar
void draw_vfo_led(bool on);     // 12 x 12, in the VFO frames

struct PanelResponse {
    ImVec2 min, max;
    bool hovered = false;
};
// The rounded frame around the VFO, metering and bands bodies: 12-point
// inner margin, corner radius 8, 1.5-point border, the theme's colours.
PanelResponse panel_frame(const std::function<void()>& body);

// "07.074.000", "145.500.000", "1.296.000.000".
std::string format_frequency_dots(std::uint64_t hz);

// The slider's percentage text value (0 to 100, halves away from zero).
int level_percent(std::uint8_t value);
// The level under the pointer on a bar from left to right, clamped.
std::uint8_t level_at(float x, float left, float right);

// One labelled level slider into the current vertical layout; sets
// `changed` when it moved `value` in this frame.
void draw_level_slider(std::string_view label, std::uint8_t& value, Rgb colour, bool& changed);

// A plain label, then in the same row a one-line framed field that edits
// `text` in place, with no limit on its length.
void labeled_text_field(std::string_view label, std::string& text);
// A one-line field editing the whole of `text` (grown as typed), with an
// optional hint; ImGui's result.
bool string_input(const char* id, std::string& text, const char* hint = nullptr);

// A label drawn slanted: the atlas has no italic face.
void slanted_text(std::string_view text, ImU32 colour);

}  // namespace quorvan
