/*
 * Draws the communication settings window anew each frame and applies what the user does at once
 * to the App. The row functions show App fields, hand most picks to the rules in config_rules, and
 * reach storage, the port listing and the link through ConfigServices. The renderer row is the
 * exception: it reads and writes the settings table and leaves the App alone. Text fields edit
 * their value in place or in a copy and are saved when the focus leaves them. While the link runs
 * the rows are disabled, and a note with a disconnect button follows them.
 */
#include "gui/dialogs/config_window.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/sound_cards.hpp"
#include "gui/app/language.hpp"
#include "gui/app/link_ops.hpp"
#include "gui/app/stop_bridges.hpp"
#include "gui/dialogs/config_rules.hpp"
#include "gui/view/top_bar_logic.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/theme.hpp"
#include "imgui.h"
#include "platform/gui/text.hpp"
#include "platform/serial_port.hpp"

namespace quorvan {

namespace {

constexpr Rgb kNoteGrey{160, 160, 160};
constexpr Rgb kOrange{255, 150, 0};

std::string text_of(const App& app, const char* key) { return platform::gui::display_text(tr(app.language, key)); }

// A translated label whose widget id stays the same in every language.
std::string labelled(const App& app, const char* key, const char* id) { return text_of(app, key) + "###" + id; }

// A one-line field editing `text` in place; true when it lost focus.
bool text_field(const char* id, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    string_input(id, text);
    // Asks about the last item submitted, so nothing may be drawn between the field and this call.
    return ImGui::IsItemDeactivated();
}

void row_label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SameLine();
}

// An invisible item of no width; the style's item spacing still comes on top of the given height.
void space(float points) { ImGui::Dummy({0, points}); }

void section_title(const App& app, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(section_colour(app.selected_theme)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// Size 10, grey, slanted.
void note(std::string_view text) {
    ImFont* font = font_for_size(10.0f);
    ImGui::PushFont(font);
    // The font found may have another size, so the window scale makes up the difference: a 20
    // point font is scaled by 0.5 to show at 10.
    ImGui::SetWindowFontScale(10.0f / font->FontSize);
    slanted_text(text, to_imgui(kNoteGrey));
    // The scale belongs to the window, not to the font, so without this reset the rows that follow
    // would be scaled too.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

struct Entry {
    std::string shown;
    bool marked = false;
};

// A combo of the given entries; the index picked in this frame, if any.
// With no entries the open list shows `empty_text` alone.
std::optional<std::size_t> combo(const char* id, float width, const std::string& closed,
                                 std::span<const Entry> entries, const std::string& empty_text = {}) {
    // Stays empty in each frame without a click, which is how callers tell a pick from mere
    // drawing.
    std::optional<std::size_t> picked;
    if (begin_fitted_combo(id, closed, width)) {
        if (entries.empty()) ImGui::TextUnformatted(empty_text.c_str());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The index serves as id, so two entries with the same text remain separate items.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(entries[i].shown.c_str(), entries[i].marked)) picked = i;
            ImGui::PopID();
        }
        // ImGui wants EndCombo only when the combo was opened, hence its place inside the branch.
        ImGui::EndCombo();
    }
    return picked;
}

void draw_connection_mode_row(App& app, const ConfigServices& s) {
    row_label("Mode Connexion :");
    std::vector<Entry> entries;
    // Entries keep the order of the table, so the picked index leads straight back to the mode.
    for (const auto& c : kConnectionModeChoices) entries.push_back({c.text, c.mode == app.connection_mode});
    if (auto i = combo("##connection_mode", 180, connection_mode_text(app.connection_mode), entries))
        pick_connection_mode(app, kConnectionModeChoices[*i].mode, s.save);
}

void draw_client_address_row(App& app, const ConfigServices& s) {
    labeled_text_field("Adresse IP Serveur :", app.network_client_ip);
    // The field edits the App directly and the save waits for the focus to leave, which avoids one
    // save per typed character.
    if (ImGui::IsItemDeactivated()) s.save(app);
}

// While the field has focus ImGui keeps the typed text and hands it back in
// the frame the focus leaves, when it is judged.
void draw_tcp_port_row(App& app, const ConfigServices& s) {
    row_label("Port TCP :");
    // Made again from the stored port each frame, so a rejected text gives way to the old number
    // once the field is left.
    std::string text = std::to_string(app.network_server_port);
    if (text_field("##tcp_port", text, 70)) commit_tcp_port_text(app, text, s.save);
}

void draw_allowed_clients_row(App& app, const ConfigServices& s) {
    labeled_text_field("Clients autorisés :", app.network_allowed_clients);
    if (ImGui::IsItemDeactivated()) s.save(app);
}

void draw_network_group(App& app, const ConfigServices& s, const ConfigLayout& layout) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Kept from before the rows, because the frame around them can be drawn only when their height
    // is known.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::Indent(pad.x);
    ImGui::BeginGroup();
    space(pad.y);
    section_title(app, "Paramètres Réseau Remote :");
    space(4);
    if (layout.client_address) {
        draw_client_address_row(app, s);
        space(4);
    }
    draw_tcp_port_row(app, s);
    if (layout.allowed_clients) {
        space(4);
        draw_allowed_clients_row(app, s);
    }
    ImGui::EndGroup();
    ImGui::Unindent(pad.x);
    // After EndGroup the whole group counts as the last item, so this is the lower right corner of
    // all its rows.
    const ImVec2 bottom = ImGui::GetItemRectMax();
    // GetContentRegionMax is relative to the window while the draw list wants screen positions, so
    // the window position is added.
    ImGui::GetWindowDrawList()->AddRect(top, {ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x, bottom.y + pad.y},
                                        ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
    // Moves the cursor past the lower padding, so the next row does not sit on the border.
    space(pad.y);
}

void draw_radio_model_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_radio_model"));
    std::vector<Entry> entries;
    // Entries follow all_radio_models(), and the picked index is looked up in that same list.
    for (const auto& m : all_radio_models()) entries.push_back({radio_display_name(m.model), m.model == app.selected_radio});
    if (auto i = combo("##radio_model", 150, radio_display_name(app.selected_radio), entries))
        pick_radio_model(app, all_radio_models()[*i].model, s.save);
}

void draw_serial_port_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_serial_port"));
    constexpr float kListWidth = 150;
    // Measured before the combo is drawn, in window coordinates like the right edge it is compared
    // with below.
    const float list_right = ImGui::GetCursorPosX() + kListWidth;
    // The old name is kept to tell a real change from picking the same port again, which saves
    // nothing.
    const std::string before = app.port_name;
    std::vector<Entry> entries;
    for (const auto& name : app.serial_ports) entries.push_back({name, name == app.port_name});
    if (auto i = combo("##serial_port", kListWidth, app.port_name, entries, text_of(app, "status_no_ports")))
        app.port_name = app.serial_ports[*i];
    if (app.port_name != before) s.save(app);
    // Beside the list when the window has room for it whole, else below it.
    const std::string refresh = labelled(app, "btn_refresh", "refresh_ports");
    // The button's width plus the gap before it; the true flag leaves the id after ### out of the
    // measure. With a gap of 8, a text of 60 and padding of 4 this is 76, so a list ending at 300
    // needs a window reaching 376.
    const float needed = ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(refresh.c_str(), nullptr, true).x +
                         ImGui::GetStyle().FramePadding.x * 2;
    if (list_right + needed <= ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
    // The button is drawn even without a listing service and then does nothing.
    if (ImGui::Button(refresh.c_str()) && s.list_serial_ports)
        refresh_serial_ports(app, s.list_serial_ports());
}

void draw_manual_port_row(App& app, const ConfigServices& s) {
    // Edits the same port_name as the list above, so a typed name becomes the list's closed text
    // in the next frame.
    labeled_text_field(text_of(app, "lbl_manual_port"), app.port_name);
    if (ImGui::IsItemDeactivated()) s.save(app);
}

void draw_baud_rate_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_baud_rate"));
    std::vector<Entry> entries;
    // A stored rate outside the table still shows as the closed text, with no entry marked.
    for (auto b : kBaudRates) entries.push_back({std::to_string(b), b == app.baud_rate});
    if (auto i = combo("##baud_rate", 150, std::to_string(app.baud_rate), entries))
        pick_baud_rate(app, kBaudRates[*i], s.save);
}

void draw_profile_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_perf_profile"));
    constexpr std::pair<PerformanceProfile, const char*> kProfiles[] = {
        {PerformanceProfile::Standard, "lbl_profile_standard"}, {PerformanceProfile::Dynamic, "lbl_profile_dynamic"}};
    std::vector<Entry> entries;
    std::string closed;
    for (const auto& [p, key] : kProfiles) {
        entries.push_back({text_of(app, key), p == app.performance_profile});
        // The closed text is the marked entry's own text, so the two agree in every language.
        if (p == app.performance_profile) closed = entries.back().shown;
    }
    if (auto i = combo("##profile", 180, closed, entries)) pick_profile(app, kProfiles[*i].first, s.save);
}

void draw_language_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_select_language"));
    std::vector<Entry> entries;
    const auto marked = marked_language(app.language.active_language);
    // An empty optional equals no index, so a code that is not offered leaves all entries
    // unmarked.
    for (std::size_t i = 0; i < std::size(kLanguageChoices); ++i) entries.push_back({kLanguageChoices[i].name, marked == i});
    if (auto i = combo("##language", 150, language_name(app.language.active_language), entries))
        pick_language(app, kLanguageChoices[*i].code, s.save);
}

// Read from the table every frame and written alone: the running program
// keeps its renderer, the next start takes the stored one.
void draw_renderer_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_graphics_renderer"));
    // Without a loader the map is empty and the row shows OpenGL.
    const std::string current = stored_renderer_value(s.load_settings ? s.load_settings() : SettingsMap{});
    std::vector<Entry> entries;
    const auto marked = marked_renderer(current);
    for (std::size_t i = 0; i < kRendererChoices.size(); ++i)
        entries.push_back({text_of(app, kRendererChoices[i].name_key), marked == i});
    // Picking the stored value yields no row and so no write. The result of a write can be dropped
    // because the next frame reads the table again and shows what it holds.
    if (auto i = combo("##renderer", 220, text_of(app, shown_renderer(current).name_key), entries))
        if (auto row = renderer_pick_row(current, kRendererChoices[*i]); row && s.write_settings_rows)
            (void)s.write_settings_rows({*row});
}

void draw_virtual_port_row(App& app, const ConfigServices& s) {
    row_label(text_of(app, "lbl_virtual_com_port"));
    const std::string before = app.proxy_port_name;
    const std::string disabled = text_of(app, "lbl_disabled");
    // The first entry stands for an empty name, which shifts the ports by one: index 0 clears the
    // name and index 3 takes serial_ports[2].
    std::vector<Entry> entries{{disabled, app.proxy_port_name.empty()}};
    for (const auto& name : app.serial_ports) entries.push_back({name, name == app.proxy_port_name});
    if (auto i = combo("##virtual_port", 150, closed_text_or(app.proxy_port_name, disabled), entries))
        app.proxy_port_name = *i == 0 ? std::string() : app.serial_ports[*i - 1];
    if (app.proxy_port_name != before) s.save(app);
}

void draw_manual_virtual_port_row(App& app, const ConfigServices& s) {
    // Shares proxy_port_name with the list above; clearing the field is the same as choosing the
    // disabled entry.
    labeled_text_field(text_of(app, "lbl_manual_virtual_port"), app.proxy_port_name);
    if (ImGui::IsItemDeactivated()) s.save(app);
}

// The bridges read their cards when they start: a running one is restarted
// to take the new choice; a failed start stays stopped until supervision
// retries it.
void restart_bridge_of(App& app, BridgeSide side) {
    if (!bridge_restarts_on_device_change(app, side)) return;
    if (side == BridgeSide::Receive) {
        // Stopping empties the App's bridge field at once, so the old bridge is already out of it
        // when the new start is asked.
        stop_rx_bridge(app);
        start_rx_bridge(app);
    } else {
        stop_tx_bridge(app);
        start_tx_bridge(app);
    }
}

void draw_audio_device_row(App& app, const ConfigServices& s, const AudioDeviceRow& row) {
    std::string& field = app.*row.field;
    const std::vector<std::string>& names = app.*row.names;
    // The four device combos share the id "##device"; the label key, which does not change with
    // the language, keeps them apart.
    ImGui::PushID(row.label_key);
    ImGui::BeginGroup();
    sized_text(text_of(app, row.label_key), 11.0f, to_imgui(kNoteGrey));
    const std::string before = field;
    const std::string system_default = text_of(app, "lbl_system_default");
    // The system default comes first and is stored as kDefaultCardText, not as the translated
    // label, so the setting survives a change of language. Card names therefore begin at index 1.
    std::vector<Entry> entries{{system_default, field == kDefaultCardText}};
    for (const auto& name : names) entries.push_back({name, name == field});
    if (auto i = combo("##device", ImGui::GetContentRegionAvail().x - 8, closed_text_or(field, system_default), entries))
        field = *i == 0 ? std::string(kDefaultCardText) : names[*i - 1];
    ImGui::EndGroup();
    ImGui::PopID();
    // Returns only after the group and the id are closed, since ImGui needs both balanced in every
    // frame.
    if (field == before) return;
    s.save(app);
    // Comes after the field is set, because a bridge reads its card when it starts.
    restart_bridge_of(app, row.side);
}

void draw_sound_card_refresh_row(App& app) {
    if (ImGui::Button(labelled(app, "btn_refresh_soundcards", "refresh_cards").c_str())) scan_sound_cards(app);
}

void draw_sound_card_section(App& app, const ConfigServices& s) {
    section_title(app, text_of(app, "lbl_soundcards_routing_matrix"));
    space(6);
    // Checkbox flips the flag before it returns true, so both the save and the branch below see
    // the new state.
    if (ImGui::Checkbox(labelled(app, "chk_enable_rx_monitoring", "rx_monitoring").c_str(), &app.rx_audio_monitor)) {
        s.save(app);
        // Without a link supervision stops it again in the next frame.
        if (app.rx_audio_monitor) start_rx_bridge(app);
        else stop_rx_bridge(app);
    }
    space(8);
    draw_audio_device_row(app, s, kAudioDeviceRows[0]);
    space(6);
    draw_audio_device_row(app, s, kAudioDeviceRows[1]);
    space(8);
    ImGui::Separator();
    space(8);
    draw_audio_device_row(app, s, kAudioDeviceRows[2]);
    space(6);
    draw_audio_device_row(app, s, kAudioDeviceRows[3]);
    space(10);
    draw_sound_card_refresh_row(app);
}

}  // namespace

// Undoes the sRGB curve per channel, weighs the channels into a luminance and divides the lighter
// by the darker. The order of the arguments does not matter and alpha is ignored. Black on white
// gives 1.05 / 0.05 = 21, equal colours give 1.
double contrast_ratio(Rgba a, Rgba b) {
    const auto luminance = [](Rgba c) {
        const auto channel = [](std::uint8_t v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba disconnect_text_colour(Theme theme) {
    const ThemeVisuals v = theme_visuals(theme);
    const Rgba fills[] = {v.inactive.secondary_fill, v.hovered.secondary_fill, v.active.secondary_fill};
    // A text colour is judged by its poorest fill: ratios of 7, 5 and 3 count as 3. The start
    // value lies far above the highest possible ratio of 21.
    const auto worst = [&](Rgba text) {
        double least = 1e9;
        for (Rgba f : fills) least = std::min(least, contrast_ratio(text, f));
        return least;
    };
    // The theme's strong text where it reads on the button, at rest, hovered
    // and pressed; otherwise black or white, whichever reads better.
    if (worst(v.active.foreground) >= kReadableContrast) return v.active.foreground;
    const Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    // On a tie black wins.
    return worst(black) >= worst(white) ? black : white;
}

namespace {

void draw_disconnect_note(App& app, const ConfigServices& s) {
    space(10);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(kOrange));
    ImGui::TextUnformatted(text_of(app, "lbl_disconnect_to_edit").c_str());
    ImGui::PopStyleColor();
    space(6);
    const Rgba strong = disconnect_text_colour(app.selected_theme);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(strong.r, strong.g, strong.b, strong.a));
    // The id after ### keeps the button the same item when the language changes its label.
    const bool clicked = ImGui::Button((" 🔌 " + text_of(app, "btn_disconnect") + " ###disconnect").c_str());
    ImGui::PopStyleColor();
    // Acts after the button is drawn and its colour popped, so the style stack is balanced
    // whatever the service does.
    if (clicked && s.disconnect) s.disconnect(app);
}

void section_break() {
    space(10);
    ImGui::Separator();
    space(4);
}

}  // namespace

const ConfigServices& default_config_services() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const ConfigServices services{
        .save = default_app_saver(),
        .load_settings = [] { return load_settings(); },
        .write_settings_rows = [](const auto& rows) { return write_settings_rows(rows); },
        .list_serial_ports = [] { return platform::find_serial_ports(); },
        .disconnect = [](App& app) { disconnect(app); },
    };
    return services;
}

void draw_config_window(App& app, platform::gui::GuiContext&) { draw_config_window(app, default_config_services()); }

void draw_config_window(App& app, const ConfigServices& s) {
    // Read once: a row that changes the mode or ends the link takes effect
    // for the rest of the window in this frame, the lock in the next.
    // Locked or not, until a card is found.
    if (app.input_card_names.empty() && app.output_card_names.empty()) scan_sound_cards(app);
    const bool locked = app.link_running;
    ImGui::BeginDisabled(locked);
    draw_connection_mode_row(app, s);
    space(5);
    // Worked out after the mode row, so a mode picked just now already decides which network rows
    // appear.
    const ConfigLayout layout = config_layout(locked, app.connection_mode);
    if (layout.network_group) {
        draw_network_group(app, s, layout);
        space(5);
    }
    // Nested inside the outer disable, which it can only tighten. In client mode with the link
    // down, these four rows are grey while the profile, language and sound card rows still react.
    ImGui::BeginDisabled(layout.radio_rows_locked);
    draw_radio_model_row(app, s);
    space(5);
    draw_serial_port_row(app, s);
    space(5);
    draw_manual_port_row(app, s);
    space(5);
    draw_baud_rate_row(app, s);
    ImGui::EndDisabled();
    space(5);
    draw_profile_row(app, s);
    space(5);
    draw_language_row(app, s);
    space(5);
    draw_renderer_row(app, s);
    note(text_of(app, "lbl_restart_required"));
    section_break();
    draw_sound_card_section(app, s);
    section_break();
    section_title(app, text_of(app, "lbl_virtual_cat_bridge"));
    space(4);
    draw_virtual_port_row(app, s);
    space(4);
    draw_manual_virtual_port_row(app, s);
    note(text_of(app, "lbl_com0com_example"));
    // Must close before the disconnect note, or its button would be disabled along with the rows.
    ImGui::EndDisabled();
    if (locked) draw_disconnect_note(app, s);
}

}  // namespace quorvan
