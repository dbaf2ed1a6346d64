/*
 * Draws the bands window afresh each frame: the tabbed pages in one panel, the probable memories
 * and stations in another. Waiting download texts are taken first, so the lists they renew appear
 * in the same frame. The shown tab, the search results and the running download live in App, where
 * the page functions read and change them. Row lists note a click while they draw and tune after
 * their loop, so the list being walked stays untouched. Scroll areas take their height from the
 * frame before, and a change asks for another frame.
 */
#include "gui/view/bands_window.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/dialogs/memory_form.hpp"
#include "gui/view/band_table.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace quorvan {

namespace {

constexpr float kButtonHeight = 22.0f;
constexpr float kRowHeight = 24.0f;
constexpr float kRowRounding = 4.0f;
constexpr float kTextSize = 14.0f;
constexpr float kPageHeight = 240.0f;
constexpr float kProbableHeight = 280.0f;

constexpr Rgb kSectionBlue{100, 200, 255};
constexpr Rgb kVhfGreen{0, 230, 118};
constexpr Rgb kOrange{255, 200, 100};
constexpr Rgb kModeGrey{96, 96, 96};
constexpr Rgb kBright{240, 240, 240};
constexpr Rgb kName{180, 180, 180};
constexpr Rgb kOffAirName{120, 120, 120};
constexpr Rgb kGrey{160, 160, 160};
constexpr Rgb kOnAirDot{0, 255, 0};
constexpr Rgb kTimeYellow{255, 255, 0};
// Colours of four numbers are stored premultiplied, as written.
constexpr ImU32 kNearMemoryFill = IM_COL32(14, 50, 16, 40);
constexpr ImU32 kHoverFill = IM_COL32(61, 61, 61, 12);
constexpr ImU32 kProbableHover = IM_COL32(56, 56, 56, 10);
constexpr ImU32 kMemoryOutline = IM_COL32(69, 142, 182, 120);
constexpr ImU32 kMemoryFill = IM_COL32(25, 60, 79, 20);
constexpr ImU32 kOnAirFill = IM_COL32(15, 53, 17, 45);
constexpr ImU32 kOnAirOutline = IM_COL32(34, 97, 37, 150);

// A null heading makes the row a continuation of the section above it, set off by a small gap
// instead of a separator and title: row 1 carries on from row 0, and row 4 from row 3.
const char* const kBandHeadings[kBandRowCount] = {"lbl_radioamateur_hf", nullptr, "lbl_radioamateur_vhf_uhf",
                                                  "lbl_cibi_pirate", nullptr};
const Rgb kBandHeadingColours[kBandRowCount] = {kSectionBlue, {}, kVhfGreen, kOrange, {}};

void space(float points) { ImGui::Dummy({0.0f, points}); }

void separator_block() {
    space(10.0f);
    ImGui::Separator();
    space(6.0f);
}

std::string text_of(const App& app, const char* key) { return tr(app.language, key); }

// A clickable row of the full or given width; the content is laid out
// inside it from its left edge, on one line.
struct RowResult {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min, max;
};
RowResult row_area(float width) {
    RowResult r;
    r.min = ImGui::GetCursorScreenPos();
    // The id is the same for each row, so callers push an id of their own first. The floor of 1
    // point matters when the window is narrower than the 32 points the probable rows set aside, as
    // ImGui does not accept a button of zero width.
    r.clicked = ImGui::InvisibleButton("##row", {std::max(width, 1.0f), kRowHeight});
    r.hovered = ImGui::IsItemHovered();
    r.max = ImGui::GetItemRectMax();
    return r;
}
// Puts the cursor back inside the row for its content.
void row_content(const RowResult& r) {
    ImGui::SetCursorScreenPos({r.min.x + 4.0f, r.min.y + 4.0f});
    ImGui::BeginGroup();
}
void end_row(const RowResult& r) {
    ImGui::EndGroup();
    // The next row starts from this row's bottom edge whatever height the content took. ImGui
    // needs an item after a moved cursor before it counts the position into the window's content,
    // hence the empty Dummy.
    ImGui::SetCursorScreenPos({r.min.x, r.max.y});
    ImGui::Dummy({0.0f, 0.0f});
}
void hover_fill(const RowResult& r, ImU32 fill) {
    if (!r.hovered) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Has to come before the row's text, since the draw list paints in order and a later fill
    // would lie over it.
    ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, fill, kRowRounding);
}

void same_line() { ImGui::SameLine(); }

// The width panel_frame leaves its body inside its margins.
float inner_width() { return ImGui::CalcItemWidth(); }

// A scroll area as high as its content up to `max_height`. The toolkit sizes
// it from the content of the frame before, so a changed content asks for
// one more frame: a window drawn on demand would keep the old height.
bool begin_fitted_child(const char* id, float width, float max_height) {
    // Applies to the very next window alone, so it must stay directly before BeginChild. Content
    // taller than the limit scrolls.
    ImGui::SetNextWindowSizeConstraints({0.0f, 0.0f}, {FLT_MAX, max_height});
    return ImGui::BeginChild(id, {width, 0.0f}, ImGuiChildFlags_AutoResizeY);
}
// Runs whatever begin_fitted_child returned, as ImGui wants an EndChild for each BeginChild. The
// measuring comes before EndChild, while the child is still the current window: ContentSize holds
// the height from the frame before, the cursor's lowest point the one just drawn.
void end_fitted_child(platform::gui::GuiContext& ctx) {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Measured as the toolkit does: truncated to whole points.
    const float content = std::trunc(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
    if (content != w->ContentSize.y) ctx.request_repaint();
    ImGui::EndChild();
}

void draw_band_buttons(App& app, std::span<const BandButton> row, float width) {
    bool first = true;
    for (const BandButton& b : row) {
        if (!first) same_line();
        first = false;
        // The highlight reads the frequency as each button is drawn.
        if (draw_toggle_button(b.label, band_selected(b, app.frequency), width, kButtonHeight))
            tune_to(app, static_cast<std::int64_t>(b.tune_hz), b.mode);
    }
}

void draw_bands_page(App& app) {
    const float w = ImGui::GetContentRegionAvail().x;
    const BandWidths widths = band_button_widths(w);
    // Must match the number of buttons kRowStart gives each row: five, five, three, three, two.
    const float row_widths[kBandRowCount] = {widths.w5, widths.w5, widths.w3, widths.w3, widths.w2};
    // The 6 points are the gap band_button_widths has already subtracted; another value here would
    // leave the rows too short or too long for the page.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0f, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t row = 0; row < kBandRowCount; ++row) {
        if (!band_row_shown(row, app.selected_radio)) continue;
        if (kBandHeadings[row]) {
            if (row != 0) separator_block();
            strong_sized_text(text_of(app, kBandHeadings[row]), kTextSize, to_imgui(kBandHeadingColours[row]));
            space(4.0f);
        } else {
            space(6.0f);
        }
        draw_band_buttons(app, band_row(row), row_widths[row]);
    }
    ImGui::PopStyleVar();
}

void draw_tab_bar(App& app) {
    const std::string captions[3] = {bands_tab_caption(text_of(app, "tab_bands"), app.frequency, app.selected_radio),
                                     text_of(app, "tab_mem"), text_of(app, "tab_eibi")};
    // A value of 2 or more counts as the EiBi page, the same reading as the final else in
    // draw_band_memory_tabs.
    const std::uint8_t shown = app.right_panel_tab >= 2 ? 2 : app.right_panel_tab;
    const float limit = ImGui::GetCursorScreenPos().x + inner_width();
    for (std::uint8_t tab = 0; tab < 3; ++tab) {
        // "###" keeps each tab's id while its caption gains or loses the marker.
        const std::string label = captions[tab] + "###tab" + std::to_string(tab);
        // Measured from the caption, because CalcTextSize would count the "###" part of the label
        // as visible text.
        const ImVec2 size = ImGui::CalcTextSize(captions[tab].c_str());
        if (tab > 0) {
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + size.x > limit) ImGui::NewLine();  // wraps when narrow
        }
        if (ImGui::Selectable(label.c_str(), shown == tab, 0, size) && shown != tab) app.right_panel_tab = tab;
    }
}

void draw_memories_page(App& app) {
    if (app.memory_list.empty()) {
        ImGui::TextUnformatted(text_of(app, "status_no_memories").c_str());
        return;
    }
    // Holds a copy of the clicked entry, so it stays good whatever applying it does to App.
    std::optional<MemoryEntry> recall;
    for (const std::string& category : memory_categories(app.memory_list)) {
        strong_sized_text(category, kTextSize, to_imgui(kOrange));
        for (std::size_t i = 0; i < app.memory_list.size(); ++i) {
            const MemoryEntry& m = app.memory_list[i];
            if (m.category != category) continue;
            // The position keeps two rows with equal ids apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::PushID(m.id);
            const RowResult r = row_area(ImGui::GetContentRegionAvail().x);
            // A tuned memory takes its green fill in place of the hover look, so pointing at it
            // changes neither fill nor cursor.
            if (memory_is_tuned(m.frequency, app.frequency))
                ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, kNearMemoryFill, kRowRounding);
            else
                hover_fill(r, kHoverFill);
            row_content(r);
            sized_text("[" + std::string(operating_mode_text(m.mode)) + "]", 10.0f, to_imgui(kModeGrey));
            same_line();
            strong_sized_text(format_mhz_short(m.frequency), kTextSize, to_imgui(kBright));
            same_line();
            sized_text(m.name, kTextSize, to_imgui(kName));
            end_row(r);
            if (r.clicked) recall = m;
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    if (recall) apply_vfo_settings(app, recall->frequency, recall->mode, recall->is_data, recall->filter, recall->preamp);
}

// Refills the search page's results and the nearby stations of the probable list together, from
// the text and frequency of this moment. The search row calls it, and so does
// drain_download_status on a success text.
void run_eibi_search(App& app) {
    EibiLists lists = eibi_lists(app.eibi_search_text, app.frequency);
    app.eibi_search_results = std::move(lists.search);
    app.eibi_nearby = std::move(lists.nearby);
}

void draw_eibi_download_row(App& app, platform::gui::GuiContext& ctx) {
    // The receiver doubles as the running flag: start_eibi_download sets it and
    // drain_download_status clears it, so the button that would start a second run is absent
    // during the first.
    if (!app.download_status_receiver) {
        const std::string label = "📥 " + text_of(app, "btn_download");
        if (ImGui::Button(label.c_str())) start_eibi_download(app, ctx.repaint_requester(), ctx.viewport_id());
    } else {
        // The toolkit has no spinner of its own: a turning arc of the button's height.
        const float h = ImGui::GetFrameHeight();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::Dummy({h, h});
        // Seconds times 6 gives radians, about one turn a second. The arc spans 4.5 radians,
        // roughly 258 degrees, and its radius ends 2 points inside the square to leave room for
        // the stroke.
        const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->PathArcTo({p.x + h / 2, p.y + h / 2}, h / 2 - 2, t, t + 4.5f, 24);
        dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
        // Without this the arc would stand still in a window drawn on demand. At 50 ms it moves
        // about 0.3 radians a step.
        ctx.request_repaint_after(std::chrono::milliseconds(50));
    }
    for (const std::string& text : app.download_status_texts) sized_text(text, 11.0f, to_imgui(kGrey));
}

void draw_eibi_search_row(App& app) {
    const std::string hint = text_of(app, "hint_search");
    // 120 points, wider when the hint needs it.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::CalcTextSize(hint.c_str()).x + ImGui::GetStyle().FramePadding.x * 2));
    std::string& text = app.eibi_search_text;
    // The deactivation test that follows asks about the last item, so nothing may be drawn in
    // between. Leaving the field by a click elsewhere runs no search.
    string_input("##eibi_search", text, hint.c_str());
    // Typing runs nothing; Enter as the field lets go of the keyboard does.
    bool search = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter, false);
    same_line();
    if (ImGui::Button("🔍")) search = true;
    if (search) run_eibi_search(app);
}

void draw_eibi_page(App& app, platform::gui::GuiContext& ctx) {
    draw_eibi_download_row(app, ctx);
    draw_eibi_search_row(app);
    std::optional<std::uint64_t> tune;
    for (std::size_t i = 0; i < app.eibi_search_results.size(); ++i) {
        const EibiStation& s = app.eibi_search_results[i];
        ImGui::PushID(static_cast<int>(i));
        const RowResult r = row_area(ImGui::GetContentRegionAvail().x);
        hover_fill(r, kHoverFill);
        row_content(r);
        strong_sized_text(format_mhz_short(s.frequency), kTextSize, to_imgui(kBright));
        same_line();
        sized_text(s.station, 11.0f, to_imgui(kName));
        end_row(r);
        if (r.clicked) tune = s.frequency;
        ImGui::PopID();
    }
    if (tune) tune_to(app, static_cast<std::int64_t>(*tune), OperatingMode::Am);
}

void draw_band_memory_tabs(App& app, platform::gui::GuiContext& ctx) {
    draw_tab_bar(app);
    ImGui::Separator();
    // The three pages share one child id, so after a change of tab the height is at first that of
    // the page before; end_fitted_child notices and asks for the next frame.
    if (begin_fitted_child("bands_pages", inner_width(), kPageHeight)) {
        if (app.right_panel_tab == 0)
            draw_bands_page(app);
        else if (app.right_panel_tab == 1)
            draw_memories_page(app);
        else
            draw_eibi_page(app, ctx);
    }
    end_fitted_child(ctx);
}

// Right to left in what the row leaves, centred on the row's height.
void search_button_beside(const App& app, platform::gui::GuiContext& ctx, const RowResult& r, float row_width,
                          std::string_view name, std::uint64_t hz) {
    const float button = ImGui::CalcTextSize("ℹ").x + 2 * ImGui::GetStyle().FramePadding.x;
    const float right = r.min.x + row_width;
    // Flush right, but at least 4 points past the row. With 300 points in all the row ends at 268:
    // a button of 22 starts at 278, while one of 30 starts at 272 and runs 2 points over.
    ImGui::SetCursorScreenPos({std::max(r.max.x + 4.0f, right - button),
                               r.min.y + (kRowHeight - ImGui::GetFrameHeight()) / 2});
    draw_station_search_button(app, ctx, name, hz);
    // Back to the row's bottom edge, as the button's own height would otherwise decide where the
    // next row starts.
    ImGui::SetCursorScreenPos({r.min.x, r.max.y});
    ImGui::Dummy({0.0f, 0.0f});
}

bool draw_probable_memory_row(const App& app, platform::gui::GuiContext& ctx, const MemoryEntry& m) {
    const float row_width = ImGui::GetContentRegionAvail().x;
    // 32 points stay free on the right for the search button, which lies outside the clickable row
    // so that its click does not also tune.
    const RowResult r = row_area(row_width - 32.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    hover_fill(r, kProbableHover);
    dl->AddRect(r.min, r.max, kMemoryOutline, kRowRounding, 0, 1.0f);
    dl->AddRectFilled(r.min, r.max, kMemoryFill, kRowRounding);
    row_content(r);
    strong_sized_text("★ MEM", 10.0f, to_imgui(kSectionBlue));
    same_line();
    strong_sized_text(format_mhz_short(m.frequency), kTextSize, to_imgui(kBright));
    same_line();
    strong_sized_text(m.name, 11.0f, to_imgui(kName));
    end_row(r);
    search_button_beside(app, ctx, r, row_width, m.name, m.frequency);
    return r.clicked;
}

bool draw_probable_eibi_row(const App& app, platform::gui::GuiContext& ctx, const EibiStation& s, bool on_air) {
    const float row_width = ImGui::GetContentRegionAvail().x;
    const RowResult r = row_area(row_width - 32.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // An on-air row keeps its green look under the mouse; the hover look is for the others.
    if (on_air) {
        dl->AddRectFilled(r.min, r.max, kOnAirFill, kRowRounding);
        dl->AddRect(r.min, r.max, kOnAirOutline, kRowRounding, 0, 1.0f);
    } else {
        hover_fill(r, kProbableHover);
    }
    row_content(r);
    sized_text(on_air ? "●" : "○", 10.0f, to_imgui(on_air ? kOnAirDot : kGrey));
    same_line();
    sized_text("[" + s.time + "]", 10.0f, to_imgui(kTimeYellow));
    same_line();
    strong_sized_text(s.station, 11.0f, to_imgui(on_air ? kBright : kOffAirName));
    end_row(r);
    search_button_beside(app, ctx, r, row_width, s.station, s.frequency);
    return r.clicked;
}

void draw_probable_list(App& app, platform::gui::GuiContext& ctx) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(ctx.clock().utc_now().time_since_epoch()).count();
    const UtcHourMinute now = utc_hour_minute(seconds);
    char heading[160];
    // A long translation is cut at 159 bytes instead of running past the buffer.
    std::snprintf(heading, sizeof heading, "%s (UTC %02d:%02d)", text_of(app, "lbl_probable_stations").c_str(),
                  now.hour, now.minute);
    strong_sized_text(heading, kTextSize, to_imgui(kSectionBlue));
    space(6.0f);
    // Pointers into app.memory_list, gathered anew each frame; a click copies the entry before it
    // is applied.
    const auto memories = probable_memories(app.memory_list, app.frequency);
    // Leaves before the child is begun, so no end_fitted_child is owed.
    if (memories.empty() && app.eibi_nearby.empty()) {
        slanted_text(text_of(app, "status_no_stations"), to_imgui(kGrey));
        return;
    }
    if (begin_fitted_child("probable_stations", inner_width(), kProbableHeight)) {
        std::optional<MemoryEntry> recall;
        for (std::size_t i = 0; i < memories.size(); ++i) {
            // The "mem" and "eibi" prefixes separate the two lists, whose indices both start at 0.
            ImGui::PushID("mem");
            ImGui::PushID(static_cast<int>(i));
            ImGui::PushID(memories[i]->id);
            if (draw_probable_memory_row(app, ctx, *memories[i])) recall = *memories[i];
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
            space(4.0f);
        }
        if (recall)
            apply_vfo_settings(app, recall->frequency, recall->mode, recall->is_data, recall->filter, recall->preamp);
        std::optional<std::uint64_t> tune;
        for (std::size_t i = 0; i < app.eibi_nearby.size(); ++i) {
            const EibiStation& s = app.eibi_nearby[i];
            ImGui::PushID("eibi");
            ImGui::PushID(static_cast<int>(i));
            if (draw_probable_eibi_row(app, ctx, s, station_on_air(s.time, now))) tune = s.frequency;
            ImGui::PopID();
            ImGui::PopID();
            space(4.0f);
        }
        if (tune) tune_to(app, static_cast<std::int64_t>(*tune), OperatingMode::Am);
    }
    end_fitted_child(ctx);
}

void draw_probable_stations(App& app, platform::gui::GuiContext& ctx, float width) {
    ImGui::Dummy({width, 0.0f});
    panel_frame([&] { draw_band_memory_tabs(app, ctx); });
    space(10.0f);
    panel_frame([&] { draw_probable_list(app, ctx); });
}

}  // namespace

// Takes what has arrived without waiting. Empty means the run goes on and later texts are left for
// another call; Closed means it has ended.
void drain_download_status(App& app) {
    if (!app.download_status_receiver) return;
    std::string text;
    while (true) {
        const platform::RecvStatus got = app.download_status_receiver->try_recv(text);
        if (got == platform::RecvStatus::Empty) return;
        if (got == platform::RecvStatus::Closed) break;
        // Checked before the push, which moves the text away.
        if (eibi_success_status(text)) run_eibi_search(app);
        app.download_status_texts.push_back(std::move(text));
    }
    // The run has ended and dropped its sender: the thread is done.
    app.download_status_receiver.reset();
    app.eibi_download.reset();
}

void start_eibi_download(App& app, const platform::gui::RepaintRequester& repaint, platform::gui::ViewportId window) {
    // The sender goes to the thread and none is kept here: dropping it there closes the channel,
    // and drain_download_status needs that to bring the button back.
    auto [sender, receiver] = platform::make_channel<std::string>();
    app.download_status_texts.clear();
    app.download_status_receiver = std::move(receiver);
    // The callback holds its own copy of `repaint`, as the reference passed in may be gone by the
    // time the thread calls it.
    app.eibi_download = EibiDownloadThread::start(std::move(sender), RepaintHandle{[repaint, window] {
                                                      repaint.request(window);
                                                  }},
                                                  app.eibi_download_options);
}

void draw_station_search_button(const App& app, platform::gui::GuiContext& ctx, std::string_view name,
                                std::uint64_t hz) {
    if (ImGui::Button("ℹ")) ctx.open_url(station_search_url(name, hz));
    // Through "%s", so a percent sign in a translation is not read as a format.
    ImGui::SetItemTooltip("%s", text_of(app, "tooltip_google_search").c_str());
}

void draw_bands_window(App& app, platform::gui::GuiContext& ctx) {
    // Ahead of the frame check, so texts are taken even on a call where nothing can be drawn.
    drain_download_status(app);
    if (!imgui_frame_running()) return;
    const float w = ImGui::GetContentRegionAvail().x;
    draw_probable_stations(app, ctx, w);
}

}  // namespace quorvan
