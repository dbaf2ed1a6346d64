/*
 * Draws the themed controls shared by the views: toggle buttons, LEDs, panels, level sliders, text
 * fields and labels shrunk to fit their box. The colours of buttons and panels come from a palette
 * that set_widget_theme must set before they are drawn; until then it is the dark one. Text is
 * measured and drawn with the atlas font nearest the wanted size, so a width computed by the
 * fitting functions holds when the same size is drawn. The drawing functions need a current ImGui
 * window, and they reserve their space in its layout as they go.
 */
#include "gui/view/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

// GUI thread only; the widgets have no other way to learn the theme.
thread_local WidgetPalette t_palette = widget_palette(Theme::Dark);

constexpr Rgb kShadow{15, 15, 18};
constexpr Rgb kSunkenEdge{10, 10, 12};
constexpr Rgb kRaisedEdge{90, 90, 95};
constexpr Rgb kOutline{30, 30, 35};
constexpr Rgb kLedOn{0, 230, 118};
constexpr Rgb kLedOff{229, 57, 53};
constexpr Rgb kVfoLedOff{80, 80, 85};
constexpr std::uint8_t kLedHaloAlpha = 40;

// ImGui offers arithmetic on ImVec2 only on request, so the sums of points below use this one.
ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

void draw_centred_text(ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, const std::string& text) {
    ImFont* font = font_for_size(size);
    // The huge maximum width keeps the text from being cut or wrapped while it is measured.
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str());
    dl->AddText(font, size, {centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f}, colour, text.c_str());
}

}  // namespace

ImU32 to_imgui(Rgb c, std::uint8_t alpha) { return IM_COL32(c.r, c.g, c.b, alpha); }

// The values are positional and must follow the field order of WidgetPalette. Dark shares its case
// with the default, so an unknown theme value still gets a usable palette.
WidgetPalette widget_palette(Theme theme) {
    switch (theme) {
        case Theme::MediumDark:
            return {{200, 150, 20}, {0, 0, 0}, {58, 64, 72}, {230, 230, 230}, {68, 74, 82}, {48, 52, 58}};
        case Theme::Colorful:
            return {{255, 215, 0}, {0, 0, 0}, {32, 48, 64}, {240, 240, 240}, {32, 48, 64}, {20, 32, 44}};
        case Theme::Light:
            return {{13, 71, 161}, {255, 255, 255}, {220, 223, 228}, {30, 30, 35}, {200, 203, 208}, {233, 235, 238}};
        case Theme::Dark:
        default:
            return {{0, 230, 118}, {0, 0, 0}, {45, 45, 50}, {220, 220, 220}, {45, 45, 50}, {25, 25, 30}};
    }
}

// The palette is per thread: a call from another thread would leave the GUI's colours as they
// were.
void set_widget_theme(Theme theme) { t_palette = widget_palette(theme); }
const WidgetPalette& current_widget_palette() { return t_palette; }

Rgb section_colour(Theme theme) { return theme == Theme::Light ? Rgb{13, 71, 161} : Rgb{100, 200, 255}; }

// Starts from the current font and replaces it only for a strictly smaller gap, so a tie keeps the
// earlier candidate. With fonts of 13 and 18, a request for 15 gives 13 (gap 2 against 3). The
// result has its own FontSize, so callers still pass or scale to the size they want.
ImFont* font_for_size(float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* best = ImGui::GetFont();
    float best_gap = std::fabs(best->FontSize - size);
    for (ImFont* f : atlas->Fonts) {
        const float gap = std::fabs(f->FontSize - size);
        if (gap < best_gap) best = f, best_gap = gap;
    }
    return best;
}

// Returns `size` unchanged when the text already fits. The result never drops below 1 through
// shrinking, so text in a very narrow or negative width can still overflow.
float fitting_text_size(std::string_view shown, float size, float width) {
    const auto width_at = [&](float s) {
        return font_for_size(s)->CalcTextSizeA(s, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    };
    // Widths grow with the size, nearly in proportion (each atlas size has its own hinting).
    for (int i = 0; i < 8 && size > 1.0f; ++i) {
        // Measured again on each pass because a smaller size may pick another atlas font with
        // other proportions.
        const float w = width_at(size);
        if (w <= width) break;
        // The 0.995 aims slightly under the target so that rounding does not cost more passes. At
        // size 20, a text 200 wide in a width of 100 goes to 20 * 0.5 * 0.995 = 9.95.
        size = std::max(1.0f, size * width / w * 0.995f);
    }
    return size;
}

// Relative to the current ImGui font, so the limit moves with whatever font is pushed at the time
// of the call.
float smallest_label_size() { return ImGui::GetFontSize() * kSmallestLabelShare; }

namespace {

float line_width(const std::string& shown, float size) {
    return font_for_size(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

}  // namespace

// Tries one line first and accepts it if it stays at or above the smallest label size. Otherwise
// it tries a break at each space or soft hyphen and keeps the split that allows the largest text.
// The single line is limited by the width alone, the two-line form by half the box height as well.
FittedLines fit_label(std::string_view text, float size, ImVec2 box) {
    const std::string whole = platform::gui::display_text(text);
    const FittedLines one{{whole}, fitting_text_size(whole, size, box.x)};
    if (one.size >= smallest_label_size()) return one;
    constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    FittedLines two;
    float two_widest = FLT_MAX;
    // The bounds leave out the first and last byte, so a leading or trailing space does not
    // produce an empty line.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const bool space = text[i] == ' ';
        if (!space && text.substr(i, kSoftHyphen.size()) != kSoftHyphen) continue;
        // A space is dropped at the break, while a soft hyphen becomes a visible "-". The break is
        // looked for in the raw text, and each half is then converted by itself.
        FittedLines split{{platform::gui::display_text(text.substr(0, i)) + (space ? "" : "-"),
                           platform::gui::display_text(text.substr(i + (space ? 1 : kSoftHyphen.size())))},
                          0.0f};
        // Both lines share one size, so the longer one decides. In a box 20 high neither can
        // exceed 10.
        split.size = std::min({size, box.y / 2.0f, fitting_text_size(split.lines[0], size, box.x),
                               fitting_text_size(split.lines[1], size, box.x)});
        const float widest = std::max(line_width(split.lines[0], split.size), line_width(split.lines[1], split.size));
        // At equal size the split whose longer line is shorter wins, which favours evenly filled
        // lines.
        if (split.size > two.size || (split.size == two.size && widest < two_widest))
            two = std::move(split), two_widest = widest;
    }
    // Two lines must gain size to be used; with no break point, or no gain, the single line stays
    // even though it is below the limit.
    return two.size > one.size ? two : one;
}

ImVec2 fitted_line_offset(const FittedLines& fitted, std::size_t i, ImVec2 box) {
    // The block of lines is centred as a whole. Two lines of size 10 in a box 30 high start at 5
    // and 15.
    const float top = (box.y - fitted.size * static_cast<float>(fitted.lines.size())) * 0.5f;
    return {(box.x - line_width(fitted.lines[i], fitted.size)) * 0.5f, top + fitted.size * static_cast<float>(i)};
}

void draw_fitted_lines(ImDrawList* dl, const FittedLines& fitted, ImVec2 at, ImVec2 box, ImU32 colour) {
    ImFont* font = font_for_size(fitted.size);
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
        const std::string& line = fitted.lines[i];
        dl->AddText(font, fitted.size, at + fitted_line_offset(fitted, i, box), colour, line.c_str(),
                    line.c_str() + line.size());
    }
}

bool begin_fitted_combo(const char* id, std::string_view closed, float width) {
    const std::string shown = platform::gui::display_text(closed);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const float frame = ImGui::GetFrameHeight();  // the arrow's square
    // Read before BeginCombo moves the cursor, as the hand-drawn name is placed from it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float room = width - frame - pad.x * 2;
    // A name too long even at the smallest size is cut at the arrow; the open
    // list shows it whole.
    const float size = std::max(fitting_text_size(shown, ImGui::GetFontSize(), room), smallest_label_size());
    ImGui::SetNextItemWidth(width);
    // At full size ImGui can draw the name itself; the rest of the function is for the shrunk
    // case.
    if (size >= ImGui::GetFontSize()) return ImGui::BeginCombo(id, shown.c_str());
    // Drawn into the window, which the open list would otherwise be.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // The preview is left empty because the shrunk name is drawn over the frame below. The return
    // value must still reach the caller, who ends the combo only when it is open.
    const bool open = ImGui::BeginCombo(id, "");
    // Ends at the arrow's square, which keeps an overlong name from running over it.
    dl->PushClipRect(at, {at.x + width - frame, at.y + frame}, true);
    dl->AddText(font_for_size(size), size, {at.x + pad.x, at.y + (frame - size) * 0.5f}, colour, shown.c_str(),
                shown.c_str() + shown.size());
    dl->PopClipRect();
    return open;
}

void sized_text(std::string_view text, float size, ImU32 colour) {
    ImFont* font = font_for_size(size);
    ImGui::PushFont(font);
    // Scales the chosen atlas font to the exact size: 11 from a font of 16 is a factor of 0.6875.
    // Afterwards the window's scale is set to 1, not to a value the caller may have had.
    ImGui::SetWindowFontScale(size / font->FontSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const std::string shown = platform::gui::display_text(text);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

void strong_sized_text(std::string_view text, float size, ImU32 colour) {
    // Must be read first, since sized_text moves the cursor to the next line. The second copy half
    // a point to the right thickens the strokes without taking layout space.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    sized_text(text, size, colour);
    const std::string shown = platform::gui::display_text(text);
    ImGui::GetWindowDrawList()->AddText(font_for_size(size), size, at + ImVec2{0.5f, 0.0f}, colour, shown.c_str(),
                                        shown.c_str() + shown.size());
}

bool draw_toggle_button(std::string_view text, bool selected, float width, float height) {
    const WidgetPalette& p = current_widget_palette();
    const Rgb fill = selected ? p.active_fill : p.inactive_fill;
    const Rgb text_colour = selected ? p.active_text : p.inactive_text;
    const std::string shown = platform::gui::display_text(text);

    const ImVec2 r0 = ImGui::GetCursorScreenPos();
    // The shown text is the button's identity, so two buttons with the same text in one ID scope
    // would collide; callers need an ID of their own around them.
    ImGui::PushID(shown.c_str(), shown.c_str() + shown.size());
    const bool clicked = ImGui::InvisibleButton("##toggle", {width, height});
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ImVec2 r1 = r0 + ImVec2{width, height};
    const bool pressed = selected || held;
    // The face drops by one point when selected or held while the shadow stays put, which makes
    // the button look pushed in. The clickable area does not move.
    const ImVec2 f0 = pressed ? r0 + ImVec2{0, 1} : r0;
    const ImVec2 f1 = pressed ? r1 + ImVec2{0, 1} : r1;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r0 + ImVec2{0, 1.5f}, r1 + ImVec2{0, 1.5f}, to_imgui(kShadow), 4.0f);
    // A faint glow, two points wider than the face on each side, painted before the face so that
    // only its rim shows.
    if (selected) dl->AddRectFilled(f0 + ImVec2{-2, -2}, f1 + ImVec2{2, 2}, to_imgui(fill, 35), 5.0f);
    dl->AddRectFilled(f0, f1, to_imgui(fill), 4.0f);
    const ImVec2 corner = f0 + ImVec2{1, 1};
    const ImU32 edge = to_imgui(pressed ? kSunkenEdge : kRaisedEdge);
    const float edge_width = pressed ? 1.2f : 1.0f;
    dl->AddLine(corner, {f1.x - 1, f0.y + 1}, edge, edge_width);
    dl->AddLine(corner, {f0.x + 1, f1.y - 1}, edge, edge_width);
    dl->AddRect(f0, f1, to_imgui(kOutline), 4.0f, 0, 1.0f);
    if (hovered && !selected) dl->AddRectFilled(f0, f1, IM_COL32(255, 255, 255, 15), 4.0f);

    const ImVec2 centre{(f0.x + f1.x) * 0.5f, (f0.y + f1.y) * 0.5f};
    draw_centred_text(dl, centre, 11.0f, to_imgui(text_colour), shown);
    // Drawn twice, half a point apart: the selected text reads bolder.
    if (selected) draw_centred_text(dl, centre + ImVec2{0.5f, 0}, 11.0f, to_imgui(text_colour), shown);
    return clicked;
}

void draw_status_led(bool on) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the layout space; the circles go straight to the draw list and would otherwise be
    // overlapped by the next item.
    ImGui::Dummy({14, 14});
    const ImVec2 c = p + ImVec2{7, 7};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rgb colour = on ? kLedOn : kLedOff;
    dl->AddCircleFilled(c, 6.5f, to_imgui(colour, kLedHaloAlpha));
    dl->AddCircleFilled(c, 4.0f, to_imgui(colour));
    dl->AddCircle(c, 4.0f, to_imgui(kOutline), 0, 1.0f);
}

void draw_vfo_led(bool on) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({12, 12});
    const ImVec2 c = p + ImVec2{6, 6};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Unlike the status LED, an unlit one is grey and has no halo.
    if (on) dl->AddCircleFilled(c, 5.5f, to_imgui(kLedOn, kLedHaloAlpha));
    dl->AddCircleFilled(c, 3.5f, to_imgui(on ? kLedOn : kVfoLedOff));
    dl->AddCircle(c, 3.5f, to_imgui(kOutline), 0, 1.0f);
}

// Draws a body inside a rounded frame whose height is known only once the body has been laid out.
// The body therefore goes to the upper channel and the background is added afterwards to the lower
// one. Splits of one draw list do not nest, so the body must not split this list itself, nor open
// another panel_frame in the same window.
PanelResponse panel_frame(const std::function<void()>& body) {
    constexpr float kMargin = 12.0f;
    const WidgetPalette& p = current_widget_palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // At least both margins, since ImGui reads a negative item width as a distance from the right
    // edge.
    const float outer_width = std::max(ImGui::GetContentRegionAvail().x, 2 * kMargin);

    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(origin + ImVec2{kMargin, kMargin});
    ImGui::BeginGroup();
    ImGui::PushItemWidth(outer_width - 2 * kMargin);
    if (body) body();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // Refers to the last item, so it has to follow EndGroup directly to give the extent of the
    // whole group.
    const ImVec2 inner_max = ImGui::GetItemRectMax();

    PanelResponse r;
    r.min = origin;
    // A body wider than the room widens the panel: one ending at x = 300 pushes the right edge to
    // at least 312.
    r.max = {std::max(origin.x + outer_width, inner_max.x + kMargin), inner_max.y + kMargin};
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(r.min, r.max, to_imgui(p.frame_fill), 8.0f);
    dl->AddRect(r.min, r.max, to_imgui(p.frame_border), 8.0f, 0, 1.5f);
    dl->ChannelsMerge();

    // Goes back and claims the full rectangle as one item, so the bottom and right margins count
    // in the layout too.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({r.max.x - r.min.x, r.max.y - r.min.y});
    // The flags keep the panel hovered while one of its own controls is being dragged or the
    // pointer is over a child window.
    r.hovered = ImGui::IsMouseHoveringRect(r.min, r.max) &&
                ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows);
    return r;
}

std::string format_frequency_dots(std::uint64_t hz) {
    char digits[32];
    std::string out;
    if (hz < 100'000'000ull) {
        std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(hz));
        out = digits;
        // The dots go in from right to left, so each insertion leaves the positions still to come
        // unchanged: "14250000" becomes "14250.000", then "14.250.000".
        out.insert(5, ".");
        out.insert(2, ".");
    } else if (hz < 1'000'000'000ull) {
        std::snprintf(digits, sizeof digits, "%09llu", static_cast<unsigned long long>(hz));
        out = digits;
        out.insert(6, ".");
        out.insert(3, ".");
    } else {
        std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(hz));
        out = digits;
        out.insert(7, ".");
        out.insert(4, ".");
        out.insert(1, ".");
    }
    return out;
}

// Rounds to the nearest percent, so 128 shows as 50 and a value of 1 as 0.
int level_percent(std::uint8_t value) {
    return static_cast<int>(std::lround(static_cast<float>(value) / 255.0f * 100.0f));
}

// Maps a position on the bar to 0..255 and holds it at the ends when the pointer is dragged
// outside. From 10 to 110, an x of 60 gives 0.5 * 255 = 127.5, rounded to 128. A bar without width
// gives 0.
std::uint8_t level_at(float x, float left, float right) {
    const float span = right - left;
    float t = span > 0 ? (x - left) / span : 0.0f;
    if (!(t >= 0.0f)) t = 0.0f;  // NaN too
    t = std::min(t, 1.0f);
    return static_cast<std::uint8_t>(std::clamp<long>(std::lround(t * 255.0f), 0, 255));
}

// `changed` is only ever set, not cleared, so the caller starts it at false and may share one flag
// between several sliders. The label is the ID, which must be unique in its scope.
void draw_level_slider(std::string_view label, std::uint8_t& value, Rgb colour, bool& changed) {
    const std::string shown = platform::gui::display_text(label);
    ImGui::PushID(shown.c_str(), shown.c_str() + shown.size());

    // Label at the left, percentage at the right, on one row.
    const float row_left = ImGui::GetCursorPosX();
    // Measured before the label is drawn, while the cursor is still at the row's left end.
    const float row_width = ImGui::GetContentRegionAvail().x;
    sized_text(shown, 11.0f, IM_COL32(220, 220, 220, 255));
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d %%", level_percent(value));
    ImFont* font = font_for_size(11.0f);
    const float percent_width = font->CalcTextSizeA(11.0f, 1e9f, 0.0f, percent).x;
    // SameLine's offset counts from the group: SetCursorPosX, from the window, keeps it inside.
    ImGui::SameLine(0.0f, 0.0f);
    // On a narrow row the percentage starts right after the label instead of running back over it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_left + row_width - percent_width));
    sized_text(percent, 11.0f, to_imgui(colour));
    ImGui::Dummy({0, 2});

    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::InvisibleButton("##level", {width, 14});
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    const float left = p0.x, right = p0.x + width, top = p0.y, bottom = p0.y + 14;
    if (active && ImGui::IsMousePosValid()) {
        // ImGui floors the pointer to whole points; its centre lets the last
        // point of the bar reach 255 and the first one stay at 0.
        const std::uint8_t v = level_at(ImGui::GetIO().MousePos.x + 0.5f, left, right);
        if (v != value) {
            value = v;
            changed = true;
        }
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled({left, top}, {right, bottom}, IM_COL32(15, 15, 18, 255), 3.0f);
    dl->AddRect({left, top}, {right, bottom}, IM_COL32(45, 45, 50, 255), 3.0f, 0, 1.0f);
    // Uses the value after the pointer was handled, so the bar follows a drag in the same frame.
    const float f = static_cast<float>(value) / 255.0f * (right - left);
    bool knob = false;
    float x = left;
    if (f > 0) {
        dl->AddRectFilled({left, top}, {left + f, bottom}, to_imgui(colour), 3.0f);
        dl->AddRectFilled({left, top}, {left + f, top + 4}, IM_COL32(96, 96, 96, 30), 1.0f);
        x = left + f;
        knob = true;
    } else if (value == 0) {
        knob = true;
    }
    if (knob) {
        // The knob may stick out by 2 points at most. At 0 it spans left - 2 to left + 4, and at
        // 255 right - 4 to right + 2.
        const ImVec2 k0{std::max(x - 4, left - 2), top - 2}, k1{std::min(x + 4, right + 2), bottom + 2};
        dl->AddRectFilled(k0, k1, IM_COL32(180, 180, 185, 255), 2.0f);
        dl->AddRect(k0, k1, IM_COL32(50, 50, 55, 255), 2.0f, 0, 1.0f);
        dl->AddLine({x, top - 1}, {x, bottom + 1}, IM_COL32(30, 30, 35, 255), 1.5f);
    }
    if (hovered || active) dl->AddRect({left, top}, {right, bottom}, IM_COL32(255, 255, 255, 255), 3.0f, 0, 1.0f);
    ImGui::PopID();
}


namespace {
// How far the top of a slanted glyph leans right, per point of height.
constexpr float kItalicSlant = 0.2f;

// Lets ImGui edit a std::string directly. Resizing may move the characters, so Buf must be pointed
// at the new storage before ImGui goes on writing.
int grow_bound_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}
}  // namespace

void labeled_text_field(std::string_view label, std::string& text) {
    const std::string shown = platform::gui::display_text(label);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::SameLine();
    // The "##" prefix keeps the label out of the field's own drawing, as it already stands to the
    // left.
    const std::string id = "##" + std::string(label);
    string_input(id.c_str(), text);
}

// The size passed is the capacity plus the terminating zero. Text outgrowing it goes through
// grow_bound_text, which also keeps the string's length in step with the edit. Without the resize
// flag the text would stop at the current capacity.
bool string_input(const char* id, std::string& text, const char* hint) {
    if (hint)
        return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                        grow_bound_text, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                            grow_bound_text, &text);
}

void slanted_text(std::string_view text, ImU32 colour) {
    const std::string shown = platform::gui::display_text(text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Marks where this text's vertices begin, so that only they are slanted and not what the
    // window drew before.
    const int first = dl->VtxBuffer.Size;
    const float baseline = ImGui::GetCursorScreenPos().y + ImGui::GetTextLineHeight();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    // Shifts each vertex by its height above the bottom of the line: one 10 points up moves 2 to
    // the right, one on the line stays. The layout keeps the upright width, so the lean can reach
    // slightly past it.
    for (int i = first; i < dl->VtxBuffer.Size; ++i)
        dl->VtxBuffer[i].pos.x += (baseline - dl->VtxBuffer[i].pos.y) * kItalicSlant;
}

}  // namespace quorvan
