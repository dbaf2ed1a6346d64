/*
 * Draws the VFO window and turns its clicks and drags into calls that change App. draw_vfo_window
 * builds the panel from top to bottom: a status frame for each VFO, the large digits, the knob,
 * then the rows of VFO and mode buttons, with the PTT and lock row below the panel. Pieces are
 * measured first, placed at absolute screen positions, and then reserved as one block so that the
 * layout continues below them. App holds the lasting state, including whether the pointer was over
 * the panel, which the digits read one frame later.
 */
#include "gui/view_layout/contents_vfo.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app/language.hpp"
#include "gui/view/vfo_logic.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/window_contents.hpp"
#include "imgui.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

// Vertical gap ImGui leaves between two items; the spaces below come on top.
constexpr float kItemGap = 3.0f;
constexpr float kPanelMargin = 12.0f;  // panel_frame's inner margin

constexpr Rgb kHeading{220, 220, 220};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{160, 160, 160};
constexpr Rgb kActiveBadge{0, 255, 0};
constexpr Rgb kDigit{120, 255, 180};
constexpr Rgb kDigitSelected{255, 235, 59};
constexpr Rgb kDigitDimmed{30, 45, 35};
constexpr Rgb kDigitUnit{80, 180, 120};
constexpr Rgb kSection{100, 200, 255};

constexpr float kDigitSize = 36.0f;
constexpr float kUnitSize = 22.0f;
constexpr float kStepLineSize = 11.0f;

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// Adds to the item gap already applied after the last item: space(5) following an item leaves 8
// points in this window.
void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Measures the display text in the font nearest to the size, scaled to that size and without
// wrapping. Callers place the next piece from this result, so it has to agree with what text_at
// draws.
float text_width(std::string_view text, float size) {
    const std::string shown = platform::gui::display_text(text);
    return font_for_size(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
}

// A label at a screen position.
void text_at(ImVec2 pos, std::string_view text, float size, Rgb colour, bool strong) {
    // This moves the layout cursor, so a caller that composes a block has to finish with end_block
    // or set the cursor again.
    ImGui::SetCursorScreenPos(pos);
    if (strong)
        strong_sized_text(text, size, to_imgui(colour));
    else
        sized_text(text, size, to_imgui(colour));
}

// Reserves a block drawn at `origin` so the layout continues below it.
void end_block(ImVec2 origin, ImVec2 size) {
    // Going back to the origin makes the dummy cover the whole block, wherever its last piece left
    // the cursor.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(size);
}

// A line across `width` in the middle of a 6-point band.
void separator(float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, 6.0f});
    ImGui::GetWindowDrawList()->AddLine({p.x, p.y + 3.0f}, {p.x + width, p.y + 3.0f},
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

// `left` is a window x and `column` the width available there: a 120-point item in a column of 376
// starts 128 points in. An item wider than the column starts at its left edge.
void centre_next(float left, float column, float width) {
    ImGui::SetCursorPosX(left + std::max(0.0f, (column - width) * 0.5f));
}

// What one status frame shows, gathered so that both VFOs share the same drawing code. `id` keeps
// their widgets apart, since the two activate buttons carry the same text.
struct VfoView {
    const char* id;
    const char* label_key;
    std::uint64_t frequency;
    OperatingMode mode;
    std::uint8_t filter;
    bool active;
};

// One VFO's frame; true when its activate button was clicked.
bool draw_vfo_frame(const App& app, const VfoView& v, float width) {
    // The row is laid out from both ends: LED, name, frequency and mode advance x from the left by
    // their measured widths, while the badge or the activate button is set back from the right
    // edge by its own width.
    constexpr float kMarginX = 8.0f, kMarginY = 6.0f;
    const LanguageConfig& lang = app.language;
    ImGui::PushID(v.id);
    const float row_h = std::max(ImGui::GetFrameHeight(), 13.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size{width, row_h + 2 * kMarginY};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(origin, origin + size, to_imgui(v.active ? Rgb{33, 33, 38} : Rgb{18, 18, 22}), 4.0f);
    dl->AddRect(origin, origin + size, to_imgui(v.active ? Rgb{0, 230, 118} : Rgb{45, 45, 50}), 4.0f, 0, 1.0f);

    const float top = origin.y + kMarginY;
    // Screen y that centres something of height h in the row: with a row of 19 points, a 13-point
    // text starts 3 points below the top.
    const auto mid = [&](float h) { return top + (row_h - h) * 0.5f; };
    float x = origin.x + kMarginX;
    ImGui::SetCursorScreenPos({x, mid(12.0f)});
    draw_vfo_led(v.active);
    x += 12.0f + 2.0f;
    const std::string label = tr(lang, v.label_key);
    text_at({x, mid(12.0f)}, label, 12.0f, v.active ? kWhite : kGrey, true);
    x += text_width(label, 12.0f) + 6.0f;
    const std::string freq = format_frequency_dots(v.frequency) + " MHz";
    text_at({x, mid(13.0f)}, freq, 13.0f, kWhite, true);
    x += text_width(freq, 13.0f) + ImGui::GetStyle().ItemSpacing.x;
    // to_string prints the filter as a number; appended directly, the 8-bit value would become a
    // character.
    const std::string mode = std::string("[") + operating_mode_text(v.mode) + " / FIL" + std::to_string(v.filter) + "]";
    text_at({x, mid(10.0f)}, mode, 10.0f, kGrey, false);

    bool clicked = false;
    const float right = origin.x + width - kMarginX;
    if (v.active) {
        const std::string badge = tr(lang, "lbl_active");
        text_at({right - text_width(badge, 10.0f), mid(10.0f)}, badge, 10.0f, kActiveBadge, false);
    } else {
        // Converted before measuring, so that the width and the button use the same string and the
        // button ends at the right margin.
        const std::string text = platform::gui::display_text(tr(lang, "btn_activate"));
        const float w = ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorScreenPos({right - w, mid(ImGui::GetFrameHeight())});
        clicked = ImGui::Button(text.c_str());
    }
    end_block(origin, size);
    ImGui::PopID();
    return clicked;
}

// Adds up the same advances that draw_frequency_digits makes, so the gap, sizes and dot handling
// must be changed in both. The gap also follows the last digit: eight digits and two dots bring 10
// points of gaps before the unit.
float digit_row_width(const DigitLayout& layout) {
    constexpr float kGap = 1.0f;
    float w = 0;
    std::size_t dot = 0;
    for (std::size_t i = 0; i < layout.digits.size(); ++i) {
        // One index walks through the dots, which works only while dots_before is in ascending
        // order.
        if (dot < layout.dots_before.size() && layout.dots_before[dot] == i) {
            w += text_width(".", kDigitSize) + kGap;
            ++dot;
        }
        w += text_width(std::string_view(&layout.digits[i], 1), kDigitSize) + kGap;
    }
    return w + text_width(" MHz", kUnitSize);
}

// The buttons of one row, `gap` apart; returns the index clicked, if any.
struct RowButton {
    std::string text;
    bool selected;
};
std::optional<std::size_t> button_row(const RowButton* buttons, std::size_t count, float width, float height,
                                      float gap) {
    std::optional<std::size_t> clicked;
    const float left = ImGui::GetCursorPosX();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            ImGui::SameLine(0.0f, 0.0f);
            // Positions are computed from the row's start, so the style's item spacing plays no
            // part: at width 100 and gap 6 the buttons start at 0, 106 and 212.
            ImGui::SetCursorPosX(left + static_cast<float>(i) * (width + gap));
        }
        if (draw_toggle_button(buttons[i].text, buttons[i].selected, width, height)) clicked = i;
    }
    return clicked;
}

// Draws the dark display box, centred in the column, with the digits above the tuning step line.
// The box is as wide as the wider of the two, and each is centred inside it.
void draw_digit_display(App& app, float left, float column) {
    const LanguageConfig& lang = app.language;
    constexpr float kMarginX = 14.0f, kMarginY = 18.0f;
    const DigitLayout layout = frequency_digit_layout(app.frequency, app.vfo_step);
    const float row_w = digit_row_width(layout);
    // Built before the digits are drawn, so after a click on a digit the new step's name appears
    // in the next frame.
    const std::string step_line = std::string(tr(lang, "lbl_tuning_step")) + ": " + tuning_step_name(app.vfo_step);
    const float step_w = text_width(step_line, kStepLineSize);
    const float inner_w = std::max(row_w, step_w);
    // The height adds up to 18 + 36 + 3 + 4 + 11 + 18 = 90 points, and the step line starts 61
    // points down, the sum of the first four.
    const ImVec2 size{inner_w + 2 * kMarginX, kMarginY + kDigitSize + kItemGap + 4.0f + kStepLineSize + kMarginY};

    centre_next(left, column, size.x);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(origin, origin + size, to_imgui({5, 12, 8}), 6.0f);
    dl->AddRect(origin, origin + size, to_imgui({40, 40, 45}), 6.0f, 0, 3.0f);

    ImGui::SetCursorScreenPos(origin + ImVec2{kMarginX + (inner_w - row_w) * 0.5f, kMarginY});
    draw_frequency_digits(app);
    ImGui::SetCursorScreenPos(
        origin + ImVec2{kMarginX + (inner_w - step_w) * 0.5f, kMarginY + kDigitSize + kItemGap + 4.0f});
    sized_text(step_line, kStepLineSize, to_imgui(kDigitUnit));
    end_block(origin, size);
}

}  // namespace

// Each digit is an invisible button with its glyph drawn over it, while dots and unit take no
// clicks. The layout is computed once before the loop, so a click changes vfo_step at once but the
// highlight moves in the next frame.
void draw_frequency_digits(App& app) {
    constexpr float kGap = 1.0f;
    const DigitLayout layout = frequency_digit_layout(app.frequency, app.vfo_step);
    // The hover flag is the one stored by the previous frame, because draw_vfo_window updates it
    // after the panel body has run.
    const bool dimmed = selected_digit_dimmed(app.vfo_panel_hovered, ImGui::GetTime());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float x = origin.x;
    std::size_t dot = 0;
    ImGui::PushID("digits");
    for (std::size_t i = 0; i < layout.digits.size(); ++i) {
        if (dot < layout.dots_before.size() && layout.dots_before[dot] == i) {
            text_at({x, origin.y}, ".", kDigitSize, kDigit, false);
            x += text_width(".", kDigitSize) + kGap;
            ++dot;
        }
        const std::string_view digit(&layout.digits[i], 1);
        const float w = text_width(digit, kDigitSize);
        ImGui::SetCursorScreenPos({x, origin.y});
        // The index tells the digits apart, as they share one button id.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("##digit", {w, kDigitSize})) app.vfo_step = step_for_digit(layout.digits.size(), i);
        ImGui::PopID();
        // Has to come before text_at, which submits another item and would make the hover test
        // refer to that.
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const bool selected = layout.selected == i;
        const Rgb colour = selected ? (dimmed ? kDigitDimmed : kDigitSelected) : kDigit;
        text_at({x, origin.y}, digit, kDigitSize, colour, true);
        x += w + kGap;
    }
    ImGui::PopID();
    // The smaller unit is centred on the digits' height, (36 - 22) / 2 = 7 points down.
    text_at({x, origin.y + (kDigitSize - kUnitSize) * 0.5f}, " MHz", kUnitSize, kDigitUnit, false);
    x += text_width(" MHz", kUnitSize);
    end_block(origin, {x - origin.x, kDigitSize});
}

void draw_tuning_knob(App& app, platform::Clock& clock) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size{120.0f, 100.0f};
    // The button stays active while the mouse is held, so a drag goes on after the pointer leaves
    // the area. The area is 120 points wide and the disc 100, which leaves 10 points on each side
    // that also start a drag.
    ImGui::InvisibleButton("##tuning_knob", size);
    // ImGui has no open-hand cursor; the move cursor says "grab" best.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Movement since the last frame only, so each frame applies its own share of the drag.
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        apply_knob_drag(app, d.x, d.y, clock);
    }

    const ImVec2 c = origin + ImVec2{size.x * 0.5f, size.y * 0.5f};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 50.0f, to_imgui({15, 15, 18}));
    dl->AddCircleFilled(c, 48.0f, to_imgui({45, 45, 48}));
    dl->AddCircle(c, 44.0f, to_imgui({30, 30, 35}), 0, 1.5f);
    dl->AddCircle(c, 40.0f, to_imgui({55, 55, 58}), 0, 1.0f);
    dl->AddCircleFilled(c, 38.0f, to_imgui({25, 25, 28}));
    // Screen y grows downwards: a growing angle turns the dot clockwise.
    const ImVec2 dot = c + ImVec2{33.0f * std::cos(app.knob_angle), 33.0f * std::sin(app.knob_angle)};
    dl->AddCircleFilled(dot, 7.0f, to_imgui({10, 10, 12}));
    dl->AddCircle(dot, 7.0f, to_imgui({85, 85, 90}), 0, 1.5f);
}

void draw_ptt_lock_row(App& app, platform::Clock& clock) {
    const LanguageConfig& lang = app.language;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();
    // The 76 points held back are the 70 of the lock button and the gap of 6. With 400 available,
    // PTT is 324 wide and the lock runs from 330 to 400. The floor of 1 keeps the width positive
    // in a very narrow window.
    if (draw_toggle_button(tr(lang, ptt_label_key(app)), app.transmitting, std::max(avail - 76.0f, 1.0f), 32.0f))
        toggle_ptt(app, clock.now());
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(left + std::max(avail - 76.0f, 1.0f) + 6.0f);
    if (draw_toggle_button(tr(lang, app.tx_lock ? "lbl_lock_on" : "lbl_lock_off"), app.tx_lock, 70.0f, 32.0f))
        toggle_tx_lock(app, clock.now());
}

void draw_vfo_window(App& app, platform::gui::GuiContext& ctx) {
    // Shell tests run the contents without an ImGui frame: nothing to draw
    // and no pointer over the panel.
    if (!imgui_frame_running()) {
        app.vfo_panel_hovered = false;
        return;
    }
    platform::Clock& clock = ctx.clock();
    const LanguageConfig& lang = app.language;
    // Only the vertical spacing is replaced; the horizontal one keeps the style's value. It stays
    // in force for the PTT row and is popped at the end, so a return added in between has to pop
    // it too.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, kItemGap});
    const float outer = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // panel_frame takes the whole width, so the column is never narrower
    // than min(available, 400) less the frame's margins.
    const float column = std::max(outer - 2 * kPanelMargin, 1.0f);

    // Set inside the panel body and acted on after it, so a change of active VFO cannot take
    // effect halfway through drawing the panel.
    bool activate_a = false, activate_b = false;
    const PanelResponse panel = panel_frame([&] {
        // Read inside the body, where the cursor already includes the frame's margin.
        const float left = ImGui::GetCursorPosX();
        const std::string heading = tr(lang, "lbl_double_vfo_status");
        centre_next(left, column, text_width(heading, ImGui::GetFontSize()));
        text_at(ImGui::GetCursorScreenPos(), heading, ImGui::GetFontSize(), kHeading, true);
        space(5.0f);

        // Read once for both frames, so exactly one of them is drawn as active; any value other
        // than 0 counts as B.
        const bool b_active = app.active_vfo != 0;
        activate_a = draw_vfo_frame(
            app, {"vfo_a", "lbl_vfo_a", app.frequency_a, app.mode_a, app.filter_a, !b_active}, column);
        space(4.0f);
        activate_b = draw_vfo_frame(
            app, {"vfo_b", "lbl_vfo_b", app.frequency_b, app.mode_b, app.filter_b, b_active}, column);
        space(8.0f);

        draw_digit_display(app, left, column);
        space(12.0f);
        // 120 is the knob's width in draw_tuning_knob and has to follow it.
        centre_next(left, column, 120.0f);
        draw_tuning_knob(app, clock);

        space(10.0f);
        separator(column);
        // Three buttons and two gaps of 6 fill the column: at 376 points each button is about
        // 121.3 wide.
        const float w3 = std::max((column - 12.0f) / 3.0f, 1.0f);
        const RowButton vfo_row[] = {{"A / B", false}, {"A = B", false}, {"SPLIT", app.split_active}};
        if (const auto hit = button_row(vfo_row, 3, w3, 22.0f, 6.0f)) {
            if (*hit == 0) exchange_vfo(app, clock.now());
            if (*hit == 1) equalize_vfo(app, clock.now());
            if (*hit == 2) toggle_split(app, clock.now());
        }

        space(8.0f);
        separator(column);
        const std::string section = tr(lang, "lbl_mode_data");
        centre_next(left, column, text_width(section, ImGui::GetFontSize()));
        text_at(ImGui::GetCursorScreenPos(), section, ImGui::GetFontSize(), kSection, true);
        space(6.0f);
        // Spacing 6 and 4 more points between the mode buttons.
        constexpr OperatingMode kRow1[] = {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Cw};
        // The labels must stay in the order of kRow1, because the index of the clicked button
        // selects the mode from it.
        const RowButton row1[] = {{"LSB", app.mode == kRow1[0]}, {"USB", app.mode == kRow1[1]},
                                  {"CW", app.mode == kRow1[2]}};
        if (const auto hit = button_row(row1, 3, w3, 20.0f, 10.0f)) select_mode(app, kRow1[*hit], clock.now());
        space(6.0f);
        // DATA follows its own flag and not the mode, so it can be lit together with one of the
        // mode buttons.
        const RowButton row2[] = {{"AM", app.mode == OperatingMode::Am},
                                  {"FM", app.mode == OperatingMode::Fm},
                                  {"DATA (D)", app.is_data_mode}};
        if (const auto hit = button_row(row2, 3, w3, 20.0f, 10.0f)) {
            if (*hit == 0) select_mode(app, OperatingMode::Am, clock.now());
            if (*hit == 1) select_mode(app, OperatingMode::Fm, clock.now());
            if (*hit == 2) toggle_data_mode(app, clock.now());
        }
    });
    // Kept for the next frame's digits.
    app.vfo_panel_hovered = panel.hovered;

    if (activate_a) activate_vfo(app, 0, clock.now());
    if (activate_b) activate_vfo(app, 1, clock.now());
    space(10.0f);
    draw_ptt_lock_row(app, clock);
    ImGui::PopStyleVar();
}

}  // namespace quorvan
