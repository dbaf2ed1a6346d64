/*
 * Draws the form that adds or changes a memory and, beneath it, the saved memories grouped by
 * category. Everything is rebuilt from App each frame: the form's widgets write straight into the
 * mem_form_* members, and the list is read from memory_list. A click on a row is only noted while
 * the sections are drawn and tunes the radio after the last of them, whereas the buttons on a row
 * act at once. The header's fold buttons leave a request in App that the sections of the same
 * frame obey and that is then cleared, so the header has to be drawn before the list.
 */
#include "gui/dialogs/memory_manager_window.hpp"

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/dialogs/memory_form.hpp"
#include "gui/view/widgets.hpp"
#include "imgui_internal.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

// Dear ImGui offers its own ImVec2 operators only when IMGUI_DEFINE_MATH_OPERATORS is set; the
// rectangles here need no more than this sum.
ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// Upper limit only: a shorter list shrinks to its rows, a longer one scrolls.
constexpr float kListMaxHeight = 210.0f;
constexpr float kRowHeight = 26.0f;
constexpr float kSettingsTextSize = 11.0f;
// Alpha 40 of 255 is about 16 %, so the fill tints the row without hiding the window's background.
constexpr ImU32 kTunedFill = IM_COL32(14, 50, 16, 40);
constexpr ImU32 kTunedOutline = IM_COL32(30, 88, 33, 120);
// The modes offered by the form. A mode outside this list would still appear as the closed combo's
// text, with no item marked.
constexpr OperatingMode kFormModes[] = {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw,
                                        OperatingMode::Fm};

// Colours already packed for ImGui. `heading` is for the list's title; `header` serves both the
// category names and the rows' frequencies.
struct ListColours {
    ImU32 heading, header, name, settings, hovered_fill;
};

// Every theme but Light shares the second set. The values are matched to the fields of ListColours
// by position, so both orders must change together.
ListColours list_colours(Theme theme) {
    const bool light = theme == Theme::Light;
    return {to_imgui(light ? Rgb{70, 70, 75} : Rgb{220, 220, 220}),
            to_imgui(light ? Rgb{20, 20, 25} : Rgb{240, 240, 240}),
            to_imgui(light ? Rgb{70, 70, 75} : Rgb{180, 180, 185}),
            to_imgui(light ? Rgb{110, 110, 115} : Rgb{96, 96, 96}),
            light ? IM_COL32(0, 0, 0, 15) : IM_COL32(61, 61, 61, 12)};
}

const char* tr_key(const App& app, const char* key) { return tr(app.language, key); }

// Plain text, never read as a format.
void label(std::string_view text) {
    const std::string shown = platform::gui::display_text(text);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

// A one-line field editing the whole of `text`; one width for all three
// keeps the two columns inside the window's default width.
void string_field(const char* id, std::string& text) {
    constexpr float kFieldWidth = 200.0f;
    ImGui::SetNextItemWidth(kFieldWidth);
    string_input(id, text);
}

// Choosing an entry replaces whatever was typed in the category field.
void draw_existing_category_items(App& app, const std::vector<std::string>& categories) {
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // All entries carry the label "##category", so the index is what gives each its own id.
        ImGui::PushID(static_cast<int>(i));
        // The text is drawn beside an unlabelled entry: a category is no widget label.
        const std::string shown = platform::gui::display_text(categories[i]);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // A label of only "##" measures nothing; handing over the text's width lets the popup grow
        // to its longest category.
        const float width = ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).x;
        if (ImGui::Selectable("##category", categories[i] == app.mem_form_category, 0, {width, 0}))
            app.mem_form_category = categories[i];
        // Drawn after the entry so that its highlight lies under the text, at the position noted
        // before the entry moved the cursor.
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.c_str(),
                                            shown.c_str() + shown.size());
        ImGui::PopID();
    }
}

void draw_category_field(App& app, const std::vector<std::string>& categories) {
    string_field("##mem_form_category", app.mem_form_category);
    // With nothing saved there is nothing to pick, and the text field alone serves for the first
    // category.
    if (categories.empty()) return;
    ImGui::SameLine();
    if (begin_fitted_combo("##existing_categories", tr_key(app, "lbl_existing_dropdown"), 110.0f)) {
        draw_existing_category_items(app, categories);
        ImGui::EndCombo();
    }
}

// The button's text follows the language, but the value stored is the table's own, so one tag
// files memories under one category whatever language is shown.
void draw_category_quick_tags(App& app) {
    for (std::size_t i = 0; i < std::size(kCategoryTags); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(tr_key(app, kCategoryTags[i].key))) app.mem_form_category = kCategoryTags[i].category;
        ImGui::PopID();
    }
}

// The group turns label, field and tags into a single item, so the SameLine that follows places
// the name column beside all of it rather than beside the last button.
void draw_category_column(App& app) {
    const std::vector<std::string> categories = memory_categories(app.memory_list);
    ImGui::BeginGroup();
    label(tr_key(app, "lbl_category_band"));
    draw_category_field(app, categories);
    draw_category_quick_tags(app);
    ImGui::EndGroup();
}

void draw_name_column(App& app) {
    ImGui::BeginGroup();
    label(tr_key(app, "lbl_description_name"));
    string_field("##mem_form_name", app.mem_form_name);
    ImGui::EndGroup();
}

void draw_category_name_row(App& app) {
    draw_category_column(app);
    ImGui::SameLine(0, 10);
    draw_name_column(app);
}

// The frequency stays text while it is edited; nothing is converted or checked here, so a
// half-typed number is left alone.
void draw_frequency_column(App& app) {
    ImGui::BeginGroup();
    label(tr_key(app, "lbl_frequency_mhz"));
    string_field("##mem_form_frequency", app.mem_form_frequency_text);
    ImGui::EndGroup();
}

void draw_mode_items(App& app) {
    for (OperatingMode m : kFormModes)
        if (ImGui::Selectable(operating_mode_text(m), m == app.mem_form_mode)) app.mem_form_mode = m;
}

void draw_mode_column(App& app) {
    ImGui::BeginGroup();
    label(tr_key(app, "lbl_mode"));
    ImGui::SetNextItemWidth(100.0f);
    // BeginCombo wants a C string, so the name is held in a string for the length of the call.
    const std::string closed(operating_mode_name(app.mem_form_mode));
    if (ImGui::BeginCombo("##mem_form_mode", closed.c_str())) {
        draw_mode_items(app);
        ImGui::EndCombo();
    }
    ImGui::EndGroup();
}

void draw_frequency_mode_row(App& app) {
    draw_frequency_column(app);
    ImGui::SameLine(0, 10);
    draw_mode_column(app);
}

// Maps three buttons to the values first to first + 2: with first = 1 the button "FIL2" at index 1
// stores 2, with first = 0 "AMP1" at index 1 stores 1. A field outside that range marks no button.
// `labels` needs three entries, and the caller must draw an item first, since the row starts with
// SameLine.
void radio_row(const char* const* labels, std::uint8_t first, std::uint8_t& field) {
    for (std::uint8_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        if (ImGui::RadioButton(labels[i], field == first + i)) field = static_cast<std::uint8_t>(first + i);
    }
}

void draw_data_filter_preamp_row(App& app) {
    static const char* const kFilters[] = {"FIL1", "FIL2", "FIL3"};
    static const char* const kPreamps[] = {"OFF", "AMP1", "AMP2"};
    ImGui::Checkbox(tr_key(app, "chk_mode_data"), &app.mem_form_is_data);
    ImGui::SameLine(0, 10);
    label(tr_key(app, "lbl_filter"));
    radio_row(kFilters, 1, app.mem_form_filter);
    ImGui::SameLine(0, 10);
    label(tr_key(app, "lbl_pamp"));
    radio_row(kPreamps, 0, app.mem_form_preamp);
}

// A set mem_form_editing_id means the form changes an existing memory: the first button then saves
// instead of adding, and a cancel button joins the row.
void memory_form_buttons(App& app) {
    const bool valid = memory_form_valid(app);
    ImGui::BeginDisabled(!valid);
    if (app.mem_form_editing_id) {
        if (ImGui::Button(tr_key(app, "btn_save_modifications"))) save_memory_form(app);
    } else if (ImGui::Button(tr_key(app, "btn_add_to_database"))) {
        add_memory_form(app);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Outside the disabled block, so it can be used while the form is still invalid.
    if (ImGui::Button(tr_key(app, "btn_capture_current_state"))) capture_memory_form(app);
    // The translation goes through "%s" because the tooltip call would otherwise read a percent
    // sign in it as a format.
    ImGui::SetItemTooltip("%s", tr_key(app, "tooltip_capture_current_state"));
    // The id is read again rather than kept from above, so this button follows whatever the
    // earlier ones did to the form in this frame.
    if (app.mem_form_editing_id) {
        ImGui::SameLine();
        if (ImGui::Button(tr_key(app, "btn_cancel"))) cancel_memory_form(app);
    }
}

// The border's size is known only once the contents are laid out, so they are drawn first, inset
// by the margin, and the frame is put round them afterwards. With the form at (10, 20) the
// contents start at (16, 26); if they end at (410, 220), the border runs from (10, 20) to (416,
// 226).
void draw_memory_form(App& app) {
    constexpr float kMargin = 6.0f;
    const ImVec2 outer = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(outer + ImVec2{kMargin, kMargin});
    ImGui::BeginGroup();
    strong_sized_text(tr_key(app, app.mem_form_editing_id ? "lbl_modify_memory" : "lbl_add_memory"),
                      ImGui::GetFontSize(), to_imgui(section_colour(app.selected_theme)));
    ImGui::Dummy({0, 5});
    draw_category_name_row(app);
    ImGui::Dummy({0, 5});
    draw_frequency_mode_row(app);
    ImGui::Dummy({0, 5});
    draw_data_filter_preamp_row(app);
    ImGui::Dummy({0, 10});
    memory_form_buttons(app);
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 outer_max = inner_max + ImVec2{kMargin, kMargin};
    ImGui::GetWindowDrawList()->AddRect(outer, outer_max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
    // The layout has counted the contents but not the margin. An empty item as wide as the border
    // makes the window reserve that space and puts what follows below the frame.
    ImGui::SetCursorScreenPos({outer.x, outer_max.y});
    ImGui::Dummy({outer_max.x - outer.x, 0});
}

// The width ImGui gives a button of no set size, needed before the button is drawn: 50 of text
// with a padding of 4 takes 58.
float button_width(const char* text) {
    return ImGui::CalcTextSize(text).x + ImGui::GetStyle().FramePadding.x * 2;
}

void draw_fold_buttons(App& app) {
    const char* collapse = tr_key(app, "btn_collapse_all");
    const char* expand = tr_key(app, "btn_expand_all");
    const float width = button_width(collapse) + ImGui::GetStyle().ItemSpacing.x + button_width(expand);
    // The first SameLine only brings the cursor to the end of the title so that the next line can
    // read it. The buttons then start at the right edge less their width, or after the title if
    // that is further right: with the edge at 600 and 180 of buttons they start at 420, but at 450
    // when the title reaches that far.
    ImGui::SameLine();
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    // The request has three states: false closes every section, true opens every section, and
    // empty leaves them as the user set them.
    if (ImGui::Button(collapse)) app.mem_list_fold_request = false;
    ImGui::SameLine();
    if (ImGui::Button(expand)) app.mem_list_fold_request = true;
}

void draw_memory_list_header(App& app, ImU32 heading) {
    strong_sized_text(tr_key(app, "lbl_current_memories_list"), ImGui::GetFontSize(), heading);
    draw_fold_buttons(app);
}

// Sets `button_used` when either button is clicked.
void draw_memory_row_buttons(App& app, const MemoryEntry& m, bool& button_used) {
    const char* kDelete = "🗑";
    const char* kModify = "✏";
    const float width = button_width(kModify) + ImGui::GetStyle().ItemSpacing.x + button_width(kDelete);
    // Right-aligned, but never left of the cursor: a long name pushes the buttons along instead of
    // running under them.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - width));
    if (ImGui::Button(kModify)) {
        modify_memory(app, m);
        button_used = true;
    }
    ImGui::SetItemTooltip("%s", tr_key(app, "tooltip_modify"));
    ImGui::SameLine();
    if (ImGui::Button(kDelete)) {
        delete_memory_entry(app, m.id);
        button_used = true;
    }
    ImGui::SetItemTooltip("%s", tr_key(app, "tooltip_delete"));
}

void draw_memory_row(App& app, const MemoryEntry& m, const ListColours& colours, bool& button_used) {
    strong_sized_text(memory_row_frequency_text(m.frequency), ImGui::GetFontSize(), colours.header);
    ImGui::SameLine();
    // The row's text height is noted once, and each later piece is placed from it. With a 13 point
    // font the 11 point settings start (13 - 11) / 2 = 1 lower.
    const float line = ImGui::GetCursorPosY();
    // The smaller text sits on the row's middle too.
    ImGui::SetCursorPosY(line + (ImGui::GetFontSize() - kSettingsTextSize) / 2);
    sized_text(memory_row_settings_text(m), kSettingsTextSize, colours.settings);
    ImGui::SameLine();
    ImGui::SetCursorPosY(line);
    ImGui::PushStyleColor(ImGuiCol_Text, colours.name);
    label(m.name);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // A button's label sits one frame padding below its top edge, so raising the button by that
    // much puts the label level with the row's text.
    ImGui::SetCursorPosY(line - ImGui::GetStyle().FramePadding.y);
    draw_memory_row_buttons(app, m, button_used);
}

// One section's rows, from a copy: a delete replaces memory_list mid-section.
void draw_memory_list(App& app, const std::string& category, const ListColours& colours,
                      std::optional<MemoryEntry>& clicked) {
    const MemoryList rows = memories_of_category(app.memory_list, category);
    for (const MemoryEntry& m : rows) {
        // The memory's id, so equal names and equal buttons stay apart.
        ImGui::PushID(m.id);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // InvisibleButton asserts on a size of zero, hence the minimum of 1 when no width is left.
        const ImVec2 size{std::max(ImGui::GetContentRegionAvail().x, 1.0f), kRowHeight};
        // The row's button is submitted first and covers the whole row; without this call it would
        // keep hover and clicks from the two buttons drawn over it.
        ImGui::SetNextItemAllowOverlap();
        const bool row_clicked = ImGui::InvisibleButton("##row", size);
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 max = min + size;
        // Where the layout continues below the row. The contents are drawn by moving the cursor
        // back into the row, so this place has to be restored afterwards.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        // Scrolled out of sight: its place is kept, its texts and buttons cost nothing.
        if (!ImGui::IsItemVisible()) {
            // The same gap as under a drawn row, so the list's height does not change as rows
            // scroll in and out.
            ImGui::Dummy({0, 4});
            ImGui::PopID();
            continue;
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Being tuned wins over being hovered: such a row keeps its green and shows no hand
        // cursor. Both fills are drawn before the texts so as to lie beneath them.
        if (memory_is_tuned(m.frequency, app.frequency)) {
            dl->AddRectFilled(min, max, kTunedFill, 4.0f);
            dl->AddRect(min, max, kTunedOutline, 4.0f);
        } else if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            dl->AddRectFilled(min, max, colours.hovered_fill, 4.0f);
        }
        ImGui::SetCursorScreenPos({min.x + ImGui::GetStyle().FramePadding.x,
                                   min.y + (kRowHeight - ImGui::GetFontSize()) / 2});
        bool button_used = false;
        draw_memory_row(app, m, colours, button_used);
        // A click used by a button must not tune as well. `clicked` takes a copy because the rows
        // are gone when this function returns.
        if (row_clicked && !button_used) clicked = m;
        ImGui::SetCursorScreenPos(after);
        ImGui::Dummy({0, 4});
        ImGui::PopID();
    }
}

// The header's triangle alone toggles; the category is drawn beside it.
void draw_category_section(App& app, const std::string& category, const ListColours& colours,
                           std::optional<MemoryEntry>& clicked, platform::gui::GuiContext& ctx) {
    // Hashed as bytes: "###" in a category must not reset the id.
    ImGui::PushOverrideID(ImHashData(category.data(), category.size(), ImGui::GetID("sections")));
    // Overrides the open state ImGui remembers for this id; without a request the remembered state
    // stands.
    if (app.mem_list_fold_request) ImGui::SetNextItemOpen(*app.mem_list_fold_request);
    const bool open = ImGui::TreeNodeEx("##section", ImGuiTreeNodeFlags_OpenOnArrow);
    // An auto-sized child takes up a changed content height a frame later, so one more frame is
    // asked for.
    if (ImGui::IsItemToggledOpen()) ctx.request_repaint();
    ImGui::SameLine();
    strong_sized_text(category, ImGui::GetFontSize(), colours.header);
    if (open) {
        draw_memory_list(app, category, colours, clicked);
        // TreeNodeEx pushes an id only when it returns true, so this belongs to the open case
        // alone, while PopID runs either way.
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace

void draw_memory_manager(App& app, platform::gui::GuiContext& ctx) {
    const ListColours colours = list_colours(app.selected_theme);
    draw_memory_form(app);
    ImGui::Dummy({0, 10});
    ImGui::Separator();
    draw_memory_list_header(app, colours.heading);
    // Applies to the next window begun, so nothing may come between this and BeginChild.
    ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, kListMaxHeight});
    if (ImGui::BeginChild("memory_list", {0, 0}, ImGuiChildFlags_AutoResizeY)) {
        const std::vector<std::string> categories = memory_categories(app.memory_list);
        if (categories.empty()) label(tr_key(app, "status_no_memories_saved"));
        // Filled by at most one row's click. Tuning waits until the sections are drawn, so it
        // cannot change app.frequency between one row's comparison and the next.
        std::optional<MemoryEntry> clicked;
        for (const std::string& category : categories) draw_category_section(app, category, colours, clicked, ctx);
        if (clicked)
            apply_vfo_settings(app, clicked->frequency, clicked->mode, clicked->is_data, clicked->filter,
                               clicked->preamp, ctx.clock());
    }
    // Needed whatever BeginChild returned.
    ImGui::EndChild();
    // Cleared even when the list was not drawn. A request left standing would force the sections
    // each frame, and their triangles would no longer work.
    app.mem_list_fold_request.reset();
}

}  // namespace quorvan
