/*
 * Draws the keyer window in one pass per frame: the slot list on the left, and the editor, card
 * choice, loop button and phase on the right. The widgets act on app.keyer directly, except for
 * the slot fields, which are edited in a copy that is stored and saved once it differs. While the
 * loop runs, the slot choice and its fields are locked. The start button merely marks the loop as
 * running in its starting phase, and the phase line reads that state back.
 */
#include "gui/keyer/keyer_window.hpp"

#include <cstdio>

#include "gui/app/language.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/keyer/beacon.hpp"
#include "gui/keyer/keyer_import.hpp"
#include "gui/view/widgets.hpp"
#include "gui/view_layout/panels.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/gui/text.hpp"

namespace quorvan {

namespace {

using platform::gui::display_text;

struct KeyerColours {
    Rgb text, accent, running_entry, entry, selected_entry, radio_card, other_card, tx, rx, stopped, message;
};

// The values follow the field order of KeyerColours, so a field added or moved there has to be
// matched in both lists.
KeyerColours keyer_colours(Theme theme) {
    if (theme == Theme::Light)
        return {{70, 70, 75},   {13, 71, 161}, {0, 150, 60},  {30, 30, 35},    {255, 255, 255}, {0, 150, 60},
                {220, 100, 0},  {183, 28, 28}, {46, 125, 50}, {100, 100, 105}, {255, 152, 0}};
    return {{220, 220, 220}, {100, 200, 255}, {0, 230, 118}, {255, 255, 255}, {0, 0, 0},       {0, 230, 118},
            {255, 152, 0},   {239, 83, 80},   {102, 187, 106}, {160, 160, 160}, {255, 152, 0}};
}

void strong_text(const std::string& text, Rgb colour) { strong_sized_text(text, ImGui::GetFontSize(), to_imgui(colour)); }

// Tests the item drawn last, so the call has to come straight after its widget.
void tooltip(const LanguageConfig& lang, const char* key) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_text(tr(lang, key)).c_str());
}

// Without an audio layer the list is empty, and the callers go on with no devices.
AudioDeviceList keyer_device_list(const App& app) {
    return app.audio_devices ? list_audio_devices(*app.audio_devices) : AudioDeviceList{};
}

void keyer_slot_list(App& app, const KeyerColours& c) {
    KeyerState& k = app.keyer;
    ImGui::BeginGroup();
    const float top = ImGui::GetCursorPosY();
    ImGui::Dummy({170, 0});
    strong_text(tr(app.language, "lbl_keyer_memories"), c.text);
    ImGui::Dummy({0, 4});
    if (ImGui::BeginChild("keyer_slots", {170, 310})) {
        for (std::size_t i = 0; i < kKeyerSlotCount; ++i) {
            const bool selected = i == k.selected_slot;
            char number[8];
            // Index 0 gives "01. " and index 19 gives "20. ", which fit the buffer with their
            // terminator.
            std::snprintf(number, sizeof number, "%02zu. ", i + 1);
            const Rgb colour = !selected ? c.entry : k.running ? c.running_entry : c.selected_entry;
            // Named by number, so that a rename keeps the entry; the label is
            // drawn apart, where a "##" in it is plain text.
            const ImVec2 at = ImGui::GetCursorPos();
            const std::string id = "###keyer_slot_" + std::to_string(i);
            // A click is still reported while the loop runs but is dropped, so the running slot
            // stays selected. The index comes from the loop, which keeps selected_slot below
            // kKeyerSlotCount.
            if (ImGui::Selectable(id.c_str(), selected, 0, {0, ImGui::GetTextLineHeight()}) && !k.running) {
                k.selected_slot = i;
                k.message.reset();
            }
            // The selectable has moved the cursor to the next row; that place is kept while the
            // label is drawn over the row, then restored so that the rows do not overlap.
            const ImVec2 next = ImGui::GetCursorPos();
            ImGui::SetCursorPos(at);
            ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(colour));
            ImGui::TextUnformatted(display_text(number + k.slots[i].label).c_str());
            ImGui::PopStyleColor();
            ImGui::SetCursorPos(next);
        }
    }
    ImGui::EndChild();
    const float used = ImGui::GetCursorPosY() - top;
    if (used < 340) ImGui::Dummy({0, 340 - used});
    ImGui::EndGroup();
}

void seconds_slider(const LanguageConfig& lang, const char* label_key, const char* id, float& value, float max) {
    ImGui::TextUnformatted(display_text(tr(lang, label_key)).c_str());
    // The limits bind dragging; ImGui does not clamp a number typed in after Ctrl+click unless
    // told to.
    ImGui::SliderFloat(id, &value, 1.0f, max, "%.1f");
    ImGui::SameLine();
    ImGui::TextUnformatted(display_text(tr(lang, "lbl_seconds")).c_str());
}

void keyer_card_choices(KeyerState& k, const std::vector<std::string>& cards) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // Two cards of the same name would otherwise share one ImGui ID.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(display_text(cards[i]).c_str(), cards[i] == k.chosen_card)) k.chosen_card = cards[i];
        ImGui::PopID();
    }
}

void keyer_target_card_combo(App& app) {
    KeyerState& k = app.keyer;
    ImGui::TextUnformatted(display_text(tr(app.language, "lbl_target_soundcard")).c_str());
    ImGui::SameLine();
    const std::string before = k.chosen_card;
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##keyer_card", display_text(k.chosen_card).c_str())) {
        // Reached only while the combo is open, which spares the device listing for the choices on
        // other frames.
        keyer_card_choices(k, list_keyer_cards(keyer_device_list(app)));
        ImGui::EndCombo();
    }
    // Compared by name after the combo, so picking the current card again neither selects it anew
    // nor saves.
    if (k.chosen_card != before) {
        select_keyer_output_card(k, keyer_device_list(app));
        save_settings(app);
    }
    ImGui::SameLine();
    if (ImGui::Button("🔄")) select_keyer_output_card(k, keyer_device_list(app));
    tooltip(app.language, "tooltip_rescan");
}

void keyer_routing_status(const App& app, const KeyerColours& c) {
    const std::string& status = app.keyer.card_status;
    ImGui::TextUnformatted(display_text(tr(app.language, "lbl_routing_status")).c_str());
    ImGui::SameLine();
    // The match is case-sensitive, on the status text, and decides the colour alone, not the
    // routing.
    const bool radio = status.find("Icom") != std::string::npos || status.find("CODEC") != std::string::npos;
    strong_text(status, radio ? c.radio_card : c.other_card);
}

void keyer_loop_button(App& app, platform::Clock& clock) {
    KeyerState& k = app.keyer;
    if (k.running) {
        if (draw_toggle_button(tr(app.language, "btn_stop_loop"), true, 160, 32)) stop_beacon(app, clock);
    } else {
        // A file dialog still open could land its import in the running slot.
        ImGui::BeginDisabled(static_cast<bool>(k.import_dialog));
        if (draw_toggle_button(tr(app.language, "btn_start_loop"), false, 160, 32)) {
            // No sound is started here: the Starting phase is left for the cycle to pick up, and
            // phase_line shows it until then.
            k.running = true;
            k.phase = BeaconPhase::Starting;
        }
        ImGui::EndDisabled();
    }
}

void phase_row(const App& app, const char* key, Rgb colour, const PhaseProgress& p) {
    strong_text(tr(app.language, key), colour);
    ImGui::SameLine();
    char remaining[32];
    std::snprintf(remaining, sizeof remaining, "%.1f", static_cast<double>(p.remaining));
    ImGui::TextUnformatted(display_text(remaining + tr(app.language, std::string("lbl_secs_remaining"))).c_str());
}

void keyer_tx_progress(const App& app, const KeyerColours& c, const PhaseProgress& p) {
    phase_row(app, "status_tx_in_progress", c.tx, p);
}

void keyer_rx_progress(const App& app, const KeyerColours& c, const PhaseProgress& p) {
    phase_row(app, "status_rx_in_progress", c.rx, p);
}

void phase_line(const App& app, const KeyerColours& c, platform::SteadyTime now) {
    const KeyerState& k = app.keyer;
    if (!k.running) {
        slanted_text(tr(app.language, "status_loop_stopped"), to_imgui(c.stopped));
        return;
    }
    if (k.phase == BeaconPhase::Starting) {
        ImGui::TextUnformatted(display_text(tr(app.language, "status_starting_beacon")).c_str());
        return;
    }
    // Past the two returns above, the phase is Transmitting or Receiving, which have a remaining
    // time to show.
    const PhaseProgress p = phase_progress(k, now);
    if (k.phase == BeaconPhase::Transmitting) keyer_tx_progress(app, c, p);
    else keyer_rx_progress(app, c, p);
    // A width of -FLT_MIN stretches the bar to the right edge; the empty text replaces ImGui's own
    // percentage.
    ImGui::ProgressBar(p.fraction, {-FLT_MIN, 0}, "");
}

void keyer_slot_editor(App& app, const KeyerColours& c, platform::gui::GuiContext& ctx) {
    platform::Clock& clock = ctx.clock();
    KeyerState& k = app.keyer;
    const LanguageConfig& lang = app.language;
    ImGui::BeginGroup();
    ImGui::Dummy({340, 0});
    strong_text(std::string(tr(lang, "title_keyer_config_slot")) + " #" + std::to_string(k.selected_slot + 1), c.accent);
    ImGui::Dummy({0, 6});

    // The widgets below write to this copy; the comparison further down decides whether it goes
    // back to the slot.
    KeyerSlot copy = k.slots[k.selected_slot];
    // Locks the slot's fields during a run; the card choice below stays usable.
    ImGui::BeginDisabled(k.running);
    labeled_text_field(tr(lang, "lbl_name"), copy.label);
    keyer_slot_mp3_row(tr(lang, "lbl_mp3_file"), copy.mp3_path, copy.tx_duration, tr(lang, "btn_upload"),
                       tr(lang, "btn_calculate"), app);
    seconds_slider(lang, "lbl_tx_duration", "##keyer_tx", copy.tx_duration, 60.0f);
    seconds_slider(lang, "lbl_rx_interval", "##keyer_rx", copy.rx_interval, 120.0f);
    ImGui::Checkbox(display_text(tr(lang, "chk_mandatory_data_mode")).c_str(), &copy.mandatory_data_mode);
    ImGui::EndDisabled();
    KeyerSlot& slot = k.slots[k.selected_slot];
    // The comparison is exact, so a slider being dragged stores and saves on each frame that
    // changes its value.
    if (copy.label != slot.label || copy.mp3_path != slot.mp3_path || copy.tx_duration != slot.tx_duration ||
        copy.rx_interval != slot.rx_interval || copy.mandatory_data_mode != slot.mandatory_data_mode) {
        slot = copy;
        save_settings(app);
    }

    ImGui::Dummy({0, 10});
    ImGui::Separator();
    ImGui::Dummy({0, 6});
    keyer_target_card_combo(app);
    ImGui::Dummy({0, 4});
    keyer_routing_status(app, c);
    ImGui::Dummy({0, 4});
    ImGui::Separator();
    ImGui::Dummy({0, 10});
    // Drawn before the phase line, so that a click on start shows there in the same frame.
    keyer_loop_button(app, clock);
    ImGui::Dummy({0, 10});
    phase_line(app, c, clock.now());
    if (k.message) {
        ImGui::Dummy({0, 4});
        strong_text("⚠️ " + *k.message, c.message);
    }
    ImGui::EndGroup();
}

}  // namespace

// The copies are the editor's. Measuring writes the duration through to the slot as well, whereas
// the upload button only opens the dialog, and its path reaches the slot later, from
// continue_keyer_import.
void keyer_slot_mp3_row(const std::string& label, std::string& path_copy, float& tx_copy,
                        const std::string& upload_text, const std::string& calculate_text, App& app) {
    ImGui::TextUnformatted(display_text(label).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    string_input("##keyer_mp3_path", path_copy);
    tooltip(app.language, "tooltip_mp3_path");
    ImGui::SameLine();
    if (ImGui::Button(display_text(upload_text).c_str())) start_keyer_import(app);
    tooltip(app.language, "tooltip_upload");
    ImGui::SameLine();
    if (ImGui::Button(display_text(calculate_text).c_str())) measure_mp3_duration(app, path_copy, tx_copy);
    tooltip(app.language, "tooltip_calculate");
}

void draw_keyer_window(App& app, platform::gui::GuiContext& ctx) {
    // The widget calls below need an ImGui frame under way, so without one nothing is drawn.
    if (!imgui_frame_running()) return;
    // The main window's frames run the cycle; this one shows its progress.
    if (app.keyer.running) ctx.request_repaint_after(kBeaconRepaint);
    const KeyerColours colours = keyer_colours(app.selected_theme);
    // The list comes first so that a slot clicked in it is the one the editor copies in this
    // frame.
    keyer_slot_list(app, colours);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    keyer_slot_editor(app, colours, ctx);
}

}  // namespace quorvan
