/*
 * Draws the three CSV backup blocks and carries out their exports and imports on the App. A click
 * goes through button_pair to the matching function, which calls the database layer with the path
 * held for that block and passes the outcome to report. After a successful import the App's own
 * copy of that data is refreshed, so that the settings, memory_list or the EiBi lists match the
 * new rows. The six actions share csv_status, so it holds the latest outcome alone.
 */
#include "gui/dialogs/csv_window.hpp"

#include <functional>
#include <limits>
#include <string>

#include "database/csv_backups.hpp"
#include "database/settings_store.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/settings_keys.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "platform/gui/text.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

constexpr float kBlockMargin = 6.0f;
constexpr Rgb kStatusColour{255, 255, 0};

// csv_status from the outcome; true on success.
bool report(App& app, const CsvFailure& failure, const char* success_key) {
    // A filled failure carries the reason, so the empty case is success. Imports use the result to
    // decide whether the App is refreshed.
    if (failure)
        app.csv_status = std::string(tr(app.language, "status_error")) + ": " + *failure;
    else
        app.csv_status = tr(app.language, success_key);
    return !failure;
}

// The running App takes every row of the table as start-up reads it, so that
// the next save keeps the restore instead of writing the old values back; the
// frequency then goes through set_frequency and out to the radio.
void apply_imported_settings(App& app, platform::Clock& clock) {
    // Read from the settings store once the import is done, not from the CSV path, so the App
    // follows what was stored.
    const SettingsMap map = load_settings();
    // With no rows there is nothing to apply: the settings and the EiBi lists stay as they are.
    if (map.empty()) return;
    apply_settings_map(app, map);
    // A value parse_i64 refuses, such as "14.074", skips this step alone; the other rows remain
    // applied.
    if (const auto it = map.find("frequency"); it != map.end())
        if (const auto hz = parse_i64(it->second)) set_frequency(app, *hz, clock);
    // Both searches depend on the App's frequency, which the import may just have changed, so they
    // come last.
    app.eibi_search_results = search_eibi(app.eibi_search_text, app.frequency);
    app.eibi_nearby = eibi_near_frequency(app.frequency);
}

void button_pair(const char* export_caption, const char* import_caption, const std::function<void()>& on_export,
                 const std::function<void()>& on_import) {
    // Outside a frame nothing is drawn and neither callback can run. Inside one, ImGui reports a
    // click in the frame where it happens and the callback runs at once, in the middle of drawing.
    if (!imgui_frame_running()) return;
    if (ImGui::Button(platform::gui::display_text(export_caption).c_str())) on_export();
    ImGui::SameLine();
    if (ImGui::Button(platform::gui::display_text(import_caption).c_str())) on_import();
}

// A framed group with an id of its own: the label, the path row, the buttons.
void block(const char* id, const std::string& label, const std::string& file_caption, std::string& path,
           const std::function<void()>& buttons) {
    // The blocks repeat the same button captions, and ImGui derives a widget's identity from its
    // caption; without this id the three Export buttons would collide.
    ImGui::PushID(id);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({start.x + kBlockMargin, start.y + kBlockMargin});
    // Grouping makes ImGui treat the whole content as one item, whose rectangle then gives the
    // size of the frame.
    ImGui::BeginGroup();
    ImGui::TextUnformatted(platform::gui::display_text(label).c_str());
    labeled_text_field(file_caption, path);
    buttons();
    ImGui::EndGroup();
    // One margin beyond the content: with start.x at 10 the content begins at 16, and if it ends
    // at 200 the frame ends at 206.
    const ImVec2 end{ImGui::GetItemRectMax().x + kBlockMargin, ImGui::GetItemRectMax().y + kBlockMargin};
    const ImGuiStyle& style = ImGui::GetStyle();
    // A style whose FrameBorderSize is 0 still gets a line one pixel thick.
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                                        std::max(1.0f, style.FrameBorderSize));
    // The frame is only painted and takes no room in the layout. Going back to its corner and
    // placing a Dummy of its full size makes the next item start below the lower margin.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({end.x - start.x, end.y - start.y});
    ImGui::PopID();
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view s) {
    // One sign is taken off here and the rest must be bare digits, so "+-5" and "-+5" are both
    // refused.
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    else if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto magnitude = platform::parse_unsigned_decimal<std::uint64_t>(s, platform::LeadingPlus::Refused);
    if (!magnitude) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) return *magnitude <= kMax ? std::optional<std::int64_t>(static_cast<std::int64_t>(*magnitude))
                                             : std::nullopt;
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // with a minus and refused without. That magnitude has no positive signed form to negate, so
    // the minimum is returned directly.
    if (*magnitude > kMax + 1) return std::nullopt;
    return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(*magnitude);
}

void export_settings_csv(App& app) {
    report(app, export_settings_file(app.settings_csv_path), "status_settings_exported");
}

void import_settings_csv(App& app, platform::Clock& clock) {
    if (report(app, import_settings_file(app.settings_csv_path), "status_settings_imported"))
        apply_imported_settings(app, clock);
}

void export_memories_csv(App& app) {
    report(app, export_memories_file(app.memories_csv_path), "status_memories_exported");
}

void import_memories_csv(App& app) {
    // After a failed import only the status changes and memory_list is left alone.
    if (report(app, import_memories_file(app.memories_csv_path), "status_memories_restored"))
        app.memory_list = init_database();
}

void export_eibi_csv(App& app) { report(app, export_eibi_file(app.eibi_csv_path), "status_eibi_exported"); }

void import_eibi_csv(App& app) {
    if (!report(app, import_eibi_file(app.eibi_csv_path), "status_eibi_imported")) return;
    app.eibi_search_results = search_eibi(app.eibi_search_text, app.frequency);
    app.eibi_nearby = eibi_near_frequency(app.frequency);
}

void settings_csv_buttons(const char* export_caption, App& app, const char* import_caption,
                          platform::Clock& clock) {
    // The lambdas hold references to the App and the clock; button_pair runs them before it
    // returns, so neither has to outlive this call.
    button_pair(export_caption, import_caption, [&] { export_settings_csv(app); },
                [&] { import_settings_csv(app, clock); });
}

void memories_csv_buttons(const char* export_caption, const char* import_caption, App& app) {
    button_pair(export_caption, import_caption, [&] { export_memories_csv(app); }, [&] { import_memories_csv(app); });
}

void eibi_csv_buttons(const char* export_caption, const char* import_caption, App& app) {
    button_pair(export_caption, import_caption, [&] { export_eibi_csv(app); }, [&] { import_eibi_csv(app); });
}

void csv_window_contents(App& app, platform::gui::GuiContext& ctx) {
    if (!imgui_frame_running()) return;
    const LanguageConfig& lang = app.language;
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(section_colour(app.selected_theme)));
    ImGui::TextUnformatted(platform::gui::display_text(tr(lang, "lbl_csv_backups_mgmt")).c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy({0, 5});

    // These strings own the captions that ex and im point into, so they must live until the last
    // block is drawn.
    const std::string file = tr(lang, "lbl_file"), export_caption = tr(lang, "btn_export"),
                      import_caption = tr(lang, "btn_import");
    const char* const ex = export_caption.c_str();
    const char* const im = import_caption.c_str();
    // The clock comes from the window's context, so an imported frequency is set with that one and
    // not with the default system clock.
    block("settings_block", tr(lang, "lbl_settings_csv"), file, app.settings_csv_path,
          [&] { settings_csv_buttons(ex, app, im, ctx.clock()); });
    ImGui::Dummy({0, 5});
    block("memories_block", tr(lang, "lbl_memories_csv"), file, app.memories_csv_path,
          [&] { memories_csv_buttons(ex, im, app); });
    ImGui::Dummy({0, 5});
    block("eibi_block", tr(lang, "lbl_eibi_csv"), file, app.eibi_csv_path, [&] { eibi_csv_buttons(ex, im, app); });
    ImGui::Dummy({0, 10});
    ImGui::Separator();
    // Drawn after the buttons, so a click's outcome shows in its own frame.
    slanted_text(std::string(tr(lang, "lbl_status")) + " : " + app.csv_status, to_imgui(kStatusColour));
}

}  // namespace quorvan
