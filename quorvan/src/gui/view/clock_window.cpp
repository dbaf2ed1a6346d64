/*
 * Draws the station clock's contents once per frame: a UTC time row and date line, a separator,
 * then the same pair for Central European time. The texts come ready made from a cache keyed by
 * the clock's Unix seconds, so the drawing code does no time arithmetic. Each row is placed by
 * measuring its text first.
 */
#include "gui/view/clock_window.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

constexpr float kCaptionSize = 16.0f;
constexpr float kTimeSize = 22.0f;
constexpr float kDateSize = 11.0f;
constexpr float kRowMargin = 10.0f;

void space(float points) { ImGui::Dummy({0.0f, points}); }

float text_width(std::string_view text, float size) {
    // The string that display_text returns is measured, not the raw one. FLT_MAX and a wrap width
    // of 0 keep it on a single line.
    const std::string shown = platform::gui::display_text(text);
    return font_for_size(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

// A caption on the left and the time flush right, both vertically centred.
// The atlas has no monospace face; DejaVu Sans's digits are all one width.
void time_row(std::string_view caption, const std::string& time, Rgb caption_colour, Rgb time_colour) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(kCaptionSize, kTimeSize);
    ImGui::SetCursorScreenPos({origin.x + kRowMargin, origin.y + (height - kCaptionSize) * 0.5f});
    strong_sized_text(caption, kCaptionSize, to_imgui(caption_colour));
    // With a width of 200 and a time 80 wide, the time starts 200 - 10 - 80 = 110 points right of
    // the origin. In a narrow window the max below stops it at the left margin.
    const float right = origin.x + width - kRowMargin - text_width(time, kTimeSize);
    ImGui::SetCursorScreenPos({std::max(right, origin.x + kRowMargin), origin.y + (height - kTimeSize) * 0.5f});
    strong_sized_text(time, kTimeSize, to_imgui(time_colour));
    // Both texts moved the cursor, so it goes back to the origin and one Dummy claims the full
    // row; whatever follows then starts below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
}

void centred_text(const std::string& text, float size, Rgb colour) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Text wider than the window gets an offset of 0 and starts at the cursor instead of left of
    // it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - text_width(text, size)) * 0.5f));
    sized_text(text, size, to_imgui(colour));
}

}  // namespace

// The values follow the member order: label, UTC time, local time, date. Any theme other than
// Light gets the second set.
ClockColours clock_colours(Theme theme) {
    if (theme == Theme::Light) return {{80, 80, 85}, {13, 71, 161}, {46, 125, 50}, {160, 160, 160}};
    return {{220, 220, 220}, {100, 200, 255}, {0, 230, 118}, {160, 160, 160}};
}

void draw_clock_body(const ClockTexts& texts, const ClockColours& colours) {
    space(8.0f);
    time_row("UTC :", texts.utc_time, colours.label, colours.utc_time);
    centred_text("Date UTC : " + texts.utc_date, kDateSize, colours.date);
    space(4.0f);
    ImGui::Separator();
    space(4.0f);
    // The flag picks only the caption; local_time already has the offset applied.
    time_row(texts.summer_time ? "CEST (UTC+2) :" : "CET (UTC+1) :", texts.local_time, colours.label,
             colours.local_time);
    centred_text("Date Locale : " + texts.local_date, kDateSize, colours.date);
}

void draw_clock_window(App& app, platform::gui::GuiContext& ctx) {
    const ClockTexts texts = cached_clock_texts(clock_text_cache(), platform::unix_seconds(ctx.clock()));
    if (imgui_frame_running()) draw_clock_body(texts, clock_colours(app.selected_theme));
    // Asked for even when no ImGui frame is running, so the request does not depend on anything
    // having been drawn.
    ctx.request_repaint_after(kClockRepaint);
}

}  // namespace quorvan
