/*
 * Draws the metering window as three framed blocks: reception buttons, meters, and the button that
 * toggles the levels window. Button state, clicks and row widths come from the reception logic,
 * and meter texts, colours and segment geometry from the meter logic; this code only places and
 * paints them. Vertical item spacing is set to zero around the whole panel, so the vertical
 * distances come from explicit gaps. Clicks change the App while the frame is being drawn, so
 * widgets drawn later in that frame already see the new state.
 */
#include "gui/view/metering_window.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "gui/app/language.hpp"
#include "gui/view/meter_logic.hpp"
#include "gui/view/reception_logic.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

constexpr float kMeterTextSize = 11.0f;
constexpr float kLevelsButtonHeight = 26.0f;
constexpr Rgb kHeading{100, 200, 255};
constexpr Rgb kMeterLabel{220, 220, 220};
constexpr Rgb kBarFill{18, 18, 22};
constexpr Rgb kBarBorder{45, 45, 50};

// The width inside the current panel_frame, which sets it as the item width.
float frame_width() { return std::max(ImGui::CalcItemWidth(), 1.0f); }

// Vertical space of exactly `points`: the body lays out with no item gap.
void gap(float points) { ImGui::Dummy({0.0f, points}); }

// Measures the display form on one line with the font meant for `size`; draw_meter_label needs
// this width to right-align the value.
float text_width(std::string_view text, float size) {
    const std::string shown = platform::gui::display_text(text);
    return font_for_size(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

void heading(const App& app) { sized_text(tr(app.language, "lbl_reception"), ImGui::GetFontSize(), to_imgui(kHeading)); }

// The row's label, centred in its 54 x 22 cell; a translation too long for
// the cell is drawn smaller, or on two lines, never onto the buttons.
void label_cell(std::string_view text) {
    // The cell size is fixed, so the buttons of the labelled rows start at the same x whatever the
    // language.
    const ImVec2 cell{kReceptionLabelWidth, kReceptionButtonHeight};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const FittedLines fitted = fit_label(text, ImGui::GetFontSize(), cell);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
        const ImVec2 offset = fitted_line_offset(fitted, i, cell);
        ImGui::SetCursorScreenPos({origin.x + offset.x, origin.y + offset.y});
        sized_text(fitted.lines[i], fitted.size, colour);
    }
    // The lines were placed freely inside the cell. Going back to the origin and submitting one
    // Dummy makes the cell a single item, so the SameLine that follows puts the first button
    // beside the cell and not beside the last text line.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(cell);
}

void button_row(App& app, ReceptionRow row, float width, platform::Clock& clock) {
    // Stays true for a row without a label, so its first button starts a new line instead of
    // joining the item above.
    bool first = true;
    if (const char* key = reception_row_label(row)) {
        // The colon is added before fitting, so it counts towards the label's width.
        label_cell(std::string(tr(app.language, key)) + ":");
        first = false;
    }
    for (const ReceptionButton& b : reception_row(row)) {
        if (!first) ImGui::SameLine();
        first = false;
        const std::string text = b.translated ? std::string(tr(app.language, b.text)) : std::string(b.text);
        // `selected` is read before the click is handled, so the pressed button shows its new
        // state in the next frame, while buttons to its right show theirs in this one.
        if (draw_toggle_button(text, b.selected(app), width, kReceptionButtonHeight))
            press_reception_button(app, b, clock.now());
    }
}

// A line across `width` in the middle of a 6-point band.
void separator(float width) {
    // Read before the Dummy, which moves the cursor to the next line.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, 6.0f});
    ImGui::GetWindowDrawList()->AddLine({p.x, p.y + 3.0f}, {p.x + width, p.y + 3.0f},
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

void reception_block(App& app, platform::Clock& clock) {
    const float inner = frame_width();
    heading(app);
    gap(8.0f);
    // Two widths are needed: this one leaves room for the label cell and three buttons, while the
    // later one splits the whole width between two.
    const float b = reception_row_button_width(inner);
    button_row(app, ReceptionRow::Filter, b, clock);
    gap(6.0f);
    button_row(app, ReceptionRow::Preamp, b, clock);
    gap(6.0f);
    button_row(app, ReceptionRow::Agc, b, clock);
    gap(8.0f);
    separator(inner);
    gap(8.0f);
    const float h = reception_pair_button_width(inner);
    button_row(app, ReceptionRow::NbNr, h, clock);
    gap(6.0f);
    button_row(app, ReceptionRow::AttTuner, h, clock);
}

void meter_block(const App& app) {
    heading(app);
    gap(6.0f);
    // Gaps go between meters only: none for the single receive meter, three for the four transmit
    // meters.
    bool first = true;
    for (const Meter m : meters_shown(app.transmitting)) {
        if (!first) gap(6.0f);
        first = false;
        const MeterEntry& entry = meter_entry(m);
        // The entry holds a member pointer, so the same loop reads whichever byte of the App's
        // readings belongs to this meter.
        const std::uint8_t value = app.meters.*entry.reading;
        const std::string label = entry.translated ? std::string(tr(app.language, entry.label)) : entry.label;
        ImGui::BeginGroup();
        draw_bar_meter(label, value, meter_value_colour(entry, value), entry.full_scale, entry.text(value));
        ImGui::EndGroup();
    }
}

void levels_block(App& app) {
    // The button is drawn as selected while the levels window is shown. That window's own close
    // button clears the same flag, so the two stay in step.
    if (draw_toggle_button(tr(app.language, "btn_levels"), app.show_gains_window, frame_width(),
                           kLevelsButtonHeight))
        app.show_gains_window = !app.show_gains_window;
}

}  // namespace

void draw_meter_label(std::string_view label, Rgb colour, std::string_view value_text) {
    // Saved before the label is drawn, as the right edge is counted from here.
    const float left = ImGui::GetCursorPosX();
    const float avail = frame_width();
    sized_text(label, kMeterTextSize, to_imgui(kMeterLabel));
    ImGui::SameLine(0.0f, 0.0f);
    // With 300 available and a value 40 wide, the value starts at left + 260. If the label already
    // reaches 280, the value starts there, directly after it, and does not overlap.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), left + avail - text_width(value_text, kMeterTextSize)));
    sized_text(value_text, kMeterTextSize, to_imgui(colour));
}

void draw_bar_meter(std::string_view label, std::uint8_t value, Rgb colour, float full_scale,
                    std::string_view value_text) {
    draw_meter_label(label, colour, value_text);
    gap(2.0f);
    // The draw list takes screen coordinates and does not move the cursor. The corner is therefore
    // read first, and the Dummy reserves the bar's space in the layout.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = frame_width();
    ImGui::Dummy({width, kMeterBarHeight});
    const ImVec2 q{p.x + width, p.y + kMeterBarHeight};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Later shapes cover earlier ones, so the order is fill, border, segments.
    dl->AddRectFilled(p, q, to_imgui(kBarFill), 4.0f);
    dl->AddRect(p, q, to_imgui(kBarBorder), 4.0f, 0, 1.0f);
    const std::size_t lit = lit_segments(value, full_scale);
    for (std::size_t i = 0; i < kMeterSegments; ++i) {
        const SegmentRect r = segment_rect(p.x, p.y, width, kMeterBarHeight, i);
        // Unlit segments are painted too, in their dim colour. With 30 lit, indices 0 to 29 are
        // bright and 30 to 59 dim.
        dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, to_imgui(segment_colour(i, i < lit)), 1.0f);
    }
}

void draw_reception_panel(App& app, platform::Clock& clock) {
    // The horizontal spacing must be kReceptionSpacing, because the button width formulas subtract
    // that value. Zero vertically makes each gap() exact. The push covers the three frames and
    // needs the pop at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kReceptionSpacing, 0.0f});
    panel_frame([&] { reception_block(app, clock); });
    gap(10.0f);
    panel_frame([&] { meter_block(app); });
    gap(10.0f);
    panel_frame([&] { levels_block(app); });
    ImGui::PopStyleVar();
}

void draw_metering_window(App& app, platform::gui::GuiContext& ctx) {
    // Shell tests run the contents without an ImGui frame.
    if (!imgui_frame_running()) return;
    draw_reception_panel(app, ctx.clock());
}

}  // namespace quorvan
