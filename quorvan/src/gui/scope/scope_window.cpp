/*
 * Draws the scope view with ImGui and turns clicks, wheel and widgets into tuning, stream, span
 * and colour changes. draw_scope_window first brings the waterfall texture up to date, then lays
 * out the rows, the plot and the waterfall from top to bottom. The plot and the waterfall both
 * place the marker from the hover of the previous frame and note the pointer for the next one, so
 * the marker stands at the same fraction in both, whichever the pointer is over.
 */
#include "gui/scope/scope_window.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/scope/scope_logic.hpp"
#include "gui/scope/plot_picture.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace quorvan {

namespace {

using platform::gui::GuiContext;

constexpr Rgb kGrey{160, 160, 160};
constexpr Rgb kGreen{0, 230, 118};
constexpr Rgb kLightBlue{13, 71, 161};
constexpr Rgb kHeading{220, 220, 220};
constexpr Rgb kMarker{kScopeMarker.r, kScopeMarker.g, kScopeMarker.b};
constexpr Rgb kImageMark{255, 87, 34};
constexpr const char* kDownMark = "▼";
constexpr float kPlotHeight = 80.0f;

void space(float points) { ImGui::Dummy({0.0f, points}); }

// A label at a screen position, as a text item (the layout then goes on
// where it was).
void text_at(ImVec2 pos, const std::string& text, float size, Rgb colour) {
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(pos);
    sized_text(text, size, to_imgui(colour));
    ImGui::SetCursorScreenPos(back);
}

float text_width(const std::string& text, float size) {
    // The huge width limit and the wrap width of 0 measure the text as one uncut line.
    return font_for_size(size)->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str(), text.c_str() + text.size()).x;
}

// "▼" anchored by its top centre.
void down_mark(float centre_x, float top, Rgb colour) {
    const std::string mark = kDownMark;
    text_at({centre_x - text_width(mark, 9.0f) * 0.5f, top}, mark, 9.0f, colour);
}

void centre_dashes(ImDrawList* dl, float x, float top, float bottom, float dash, float period, ImU32 colour) {
    // The last dash is cut at the bottom edge, so none reaches past the item.
    for (float y = top; y < bottom; y += period) dl->AddLine({x, y}, {x, std::min(y + dash, bottom)}, colour, 1.0f);
}

// What the plot and the image share: the pointer noted for `hover`, one
// wheel step a frame, a click tuned to the step's multiple.
struct ItemInput {
    bool hovered, clicked;
};
// IsItemHovered asks about the item submitted last, so this must run straight after the button
// whose click is passed in, before a text item is added.
ItemInput item_input(bool clicked) { return {ImGui::IsItemHovered(), clicked}; }

void pointer_over(App& app, GuiContext& ctx, ItemInput in, float left, float width, std::optional<float>& hover) {
    // hover is left alone when the pointer is elsewhere. The waterfall's call comes second and
    // would otherwise wipe out what the plot's call noted.
    if (!in.hovered) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImGuiIO& io = ImGui::GetIO();
    const std::optional<float> f =
        ImGui::IsMousePosValid() ? pointer_fraction(io.MousePos.x, left, width) : std::nullopt;
    if (!f) return;
    hover = f;
    // Only the wheel's direction counts, and the step is vfo_step, not the scope step that a click
    // snaps to.
    if (io.MouseWheel != 0.0f)
        set_frequency(app, knob_target(app.frequency, io.MouseWheel > 0.0f ? 1 : -1, app.vfo_step), ctx.clock());
    if (in.clicked) set_frequency(app, snapped_frequency(app.frequency, *f, app.scope.span), ctx.clock());
}

void send_if_linked(App& app, const RadioCommand& cmd) {
    // Without a link the change stays in the App's state and no command goes out.
    if (app.link_running) send_command(app, cmd);
}

void frequency_row(App& app, GuiContext& ctx) {
    const LanguageConfig& lang = app.language;
    ScopeState& scope = app.scope;
    ImGui::Dummy({4.0f, 0.0f});
    ImGui::SameLine();
    sized_text(tr(lang, "lbl_vfo_frequency"), 11.0f, to_imgui(kGrey));
    ImGui::SameLine();
    sized_text(format_frequency_dots(app.frequency) + " MHz", 18.0f,
               to_imgui(app.selected_theme == Theme::Light ? kLightBlue : kGreen));
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligns the 150-wide button, but never moves it left over the frequency text when the
    // window is narrow.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 150.0f));
    if (draw_toggle_button(tr(lang, scope.enabled ? "btn_disable_stream" : "btn_enable_stream"), scope.enabled,
                           150.0f, 22.0f)) {
        scope.enabled = !scope.enabled;
        app.last_user_action = ctx.clock().now();
        send_if_linked(app, RadioCommand::with_switch(RadioCommand::Tag::SetScope, scope.enabled));
    }
}

void span_row(App& app, GuiContext& ctx) {
    ScopeState& scope = app.scope;
    ImGui::TextUnformatted(tr(app.language, "lbl_span"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    const std::uint32_t before = scope.span;
    // The closed text is computed from the span and not looked up in SCOPE_SPANS, so a reported
    // span missing from the list is still shown.
    if (ImGui::BeginCombo("##span", span_closed_text(scope.span).c_str())) {
        for (const ScopeSpan& s : SCOPE_SPANS)
            if (ImGui::Selectable(s.label, s.full_span_hz == scope.span)) scope.span = s.full_span_hz;
        ImGui::EndCombo();
    }
    // Comparing with the earlier value means that picking the current span again sends nothing and
    // does not renew the user action time. That time matters because apply_reported_span turns
    // reports down shortly after a user action.
    if (scope.span != before) {
        app.last_user_action = ctx.clock().now();
        send_if_linked(app, RadioCommand::set_scope_span(scope.span));
    }
}

void colour_section(App& app) {
    ScopeState& scope = app.scope;
    const LanguageConfig& lang = app.language;
    if (!ImGui::CollapsingHeader(tr(lang, "lbl_waterfall_color_settings"))) return;
    bool changed = false;
    ImGui::TextUnformatted(tr(lang, "lbl_palette"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::BeginCombo("##palette", tr(lang, waterfall_palette_key(scope.palette)))) {
        for (std::uint8_t i = 0; i <= static_cast<std::uint8_t>(WaterfallPalette::Grayscale); ++i) {
            // The index keeps the entries' ids apart even if two palette names are translated
            // alike.
            ImGui::PushID(i);
            // The cap marks Grayscale as selected for a stored index above 6, matching the name
            // shown in the closed box.
            if (ImGui::Selectable(tr(lang, waterfall_palette_key(i)), std::min<std::uint8_t>(scope.palette, 6) == i)) {
                scope.palette = i;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    space(4.0f);
    ImGui::TextUnformatted(tr(lang, "lbl_noise_threshold"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // The |= always evaluates its right side, so the slider is drawn even after a palette change;
    // a short-circuiting || would skip it. AlwaysClamp holds typed values to the range too.
    changed |= ImGui::SliderFloat("##offset", &scope.offset, 0.0f, 150.0f, "%.0f dB", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    ImGui::TextUnformatted(tr(lang, "lbl_contrast"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    changed |= ImGui::SliderFloat("##gain", &scope.gain, 0.5f, 5.0f, "%.1f x", ImGuiSliderFlags_AlwaysClamp);
    // One rebuild serves all changes of the frame. This frame's upload has already run, so the new
    // colours reach the texture with the next one.
    if (changed) rebuild_waterfall_image(scope);
}

// The plot's image, drawn again and uploaded only when what it shows changed.
std::optional<platform::gui::TextureHandle> plot_image(ScopeState& scope, GuiContext& ctx, int w, int h, float m) {
    // These are all the inputs of draw_spectrum_picture. An input added there has to be compared
    // here and stored below, or the plot would keep showing a stale image.
    if (scope.plot_texture && scope.plot_width == w && scope.plot_height == h && scope.plot_marker == m &&
        scope.plot_spectrum == scope.spectrum)
        return scope.plot_texture;
    SpectrumPicture& picture = scope.plot_picture;
    draw_spectrum_picture(picture, scope.spectrum, w, h, m);
    const auto bytes = std::as_bytes(std::span(picture.pixels));
    // The renderer takes bytes. pack_rgba puts red in the low byte, so on a little-endian machine
    // they lie in memory as red, green, blue, alpha.
    const std::span<const std::uint8_t> rgba(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!scope.plot_texture) {
        // 0 names no texture: the renderer could not make one.
        if (const auto t = ctx.load_texture("spectrum_texture", w, h, rgba, platform::gui::TextureFilter::Nearest))
            scope.plot_texture = t;
        else
            return std::nullopt;
    } else
        ctx.update_texture(*scope.plot_texture, w, h, rgba);
    // Noted only once the texture holds the new picture; after a failed load nothing is noted and
    // the next frame tries again.
    scope.plot_spectrum = scope.spectrum;
    scope.plot_width = w;
    scope.plot_height = h;
    scope.plot_marker = m;
    return scope.plot_texture;
}

void marker_line(ImDrawList* dl, float x, float top, float bottom) {
    dl->AddLine({x, top}, {x, bottom}, to_imgui(kMarker, kScopeMarker.line_alpha), 1.0f);
}

void spectrum_plot(App& app, GuiContext& ctx, float m, std::optional<float>& hover) {
    ScopeState& scope = app.scope;
    const float w = ImGui::GetContentRegionAvail().x;
    // Also true for NaN. InvisibleButton asserts on a zero width, so an empty item of the same
    // height holds the place in the layout.
    if (!(w >= 1.0f)) {
        ImGui::Dummy({0.0f, kPlotHeight});
        return;
    }
    // Taken before the button, which moves the cursor on past itself.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ItemInput in = item_input(ImGui::InvisibleButton("##spectrum", {w, kPlotHeight}));
    // Whole pixels, so that the image is shown one to one.
    const int pw = std::max(1, static_cast<int>(std::lround(w)));
    const int ph = static_cast<int>(kPlotHeight);
    // If no texture could be made, the mark, the label and the pointer still work over an empty
    // area.
    if (const auto t = plot_image(scope, ctx, pw, ph, m))
        ImGui::GetWindowDrawList()->AddImage(ctx.texture_id(*t), min,
                                             {min.x + static_cast<float>(pw), min.y + static_cast<float>(ph)});
    down_mark(min.x + w / 2.0f, min.y + 4.0f, kGreen);
    // The marker's line is already part of the picture, so only its label is placed here.
    const float marker_x = min.x + w * m;

    const std::string label = scope_mhz_text(app.frequency, m, scope.span) + " MHz";
    // With a width of 400 and m = 0.8 the marker stands at 320 and the label ends at 314; at m =
    // 0.5 the label starts at 206.
    const float label_x = marker_label_on_left(m) ? marker_x - 6.0f - text_width(label, 10.0f) : marker_x + 6.0f;
    text_at({label_x, min.y + 6.0f}, label, 10.0f, kMarker);
    pointer_over(app, ctx, in, min.x, w, hover);
}

void waterfall_image(App& app, GuiContext& ctx, float m, std::optional<float>& hover) {
    const ScopeState& scope = app.scope;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = avail.x;
    // Leaves 30 points free below the image, but keeps it at least 150 high in a low window.
    const float h = std::max(avail.y - 30.0f, 150.0f);
    if (!(w >= 1.0f)) {
        ImGui::Dummy({0.0f, h});
        return;
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ItemInput in = item_input(ImGui::InvisibleButton("##waterfall", {w, h}));
    const ImVec2 max{min.x + w, min.y + h};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Drawn first so that the marks lie on top. The caller has to make sure the texture exists.
    // Unlike the plot, this image is stretched to the item, whatever its own size in pixels.
    dl->AddImage(ctx.texture_id(*scope.texture), min, max);
    const float centre = min.x + w / 2.0f;
    down_mark(centre, min.y + 4.0f, kImageMark);
    centre_dashes(dl, centre, min.y, max.y, 4.0f, 8.0f, to_imgui(kGreen, 30));
    pointer_over(app, ctx, in, min.x, w, hover);
    marker_line(dl, min.x + w * m, min.y, max.y);
}

void draw_scope_view(App& app, GuiContext& ctx) {
    const LanguageConfig& lang = app.language;
    const std::optional<float> previous = app.scope.hover;
    // With the pointer over neither item the marker rests in the centre, which stands for the
    // tuned frequency.
    const float m = previous.value_or(0.5f);
    // Starts empty in each frame, so the hover ends as soon as the pointer leaves both items.
    std::optional<float> hover;
    frequency_row(app, ctx);
    space(4.0f);
    span_row(app, ctx);
    space(4.0f);
    colour_section(app);
    space(6.0f);
    sized_text(tr(lang, "lbl_realtime_fft_spectrum"), 11.0f, to_imgui(kHeading));
    spectrum_plot(app, ctx, m, hover);
    space(6.0f);
    std::string header = std::string(tr(lang, "lbl_waterfall_history")) + " - ";
    // Uses the previous hover, as the marker does, so that the cursor text and the marker refer to
    // the same point.
    if (previous)
        header += std::string(tr(lang, "lbl_cursor")) + " : " + scope_mhz_text(app.frequency, *previous, app.scope.span) +
                  " MHz (" + tr(lang, "lbl_click_to_tune") + ")";
    else
        header += tr(lang, "lbl_click_to_tune");
    sized_text(header, 11.0f, to_imgui(kHeading));
    // The texture is missing when the renderer could not make one; the view then ends with the
    // header.
    if (app.scope.texture) waterfall_image(app, ctx, m, hover);
    app.scope.hover = hover;
}

}  // namespace

void upload_waterfall(ScopeState& scope, GuiContext& ctx) {
    if (!scope.dirty) return;
    const auto bytes = std::as_bytes(std::span(scope.pixels));
    const std::span<const std::uint8_t> rgba(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const int w = static_cast<int>(scope.width);
    const int h = static_cast<int>(scope.height);
    if (!scope.texture) {
        // 0 names no texture: the renderer could not make one.
        if (const auto t = ctx.load_texture("waterfall_texture", w, h, rgba, platform::gui::TextureFilter::Linear))
            scope.texture = t;
    } else
        ctx.update_texture(*scope.texture, w, h, rgba);
    // Cleared even when no texture was made, so the next attempt waits for the next change to the
    // image.
    scope.dirty = false;
}

void draw_scope_window(App& app, GuiContext& ctx) {
    // Comes before the frame test, so the texture is kept up to date without an ImGui frame too,
    // and before the view, which shows the waterfall only if the texture exists.
    upload_waterfall(app.scope, ctx);
    // Shell tests run the contents without an ImGui frame: nothing to draw.
    if (!imgui_frame_running()) return;
    draw_scope_view(app, ctx);
}

}  // namespace quorvan
