/*
 * Decides which windows need a new frame by hashing what they show. window_view_key mixes the
 * theme, the language and the values named by the window's own key function into one 64-bit
 * number. ViewMemo::repaint_changed compares that number with the one from its previous call and
 * requests a repaint where they differ. A value that is drawn but left out of its key function
 * therefore causes no repaint from here when it changes.
 */
#include "gui/view_layout/view_keys.hpp"

#include "gui/view_layout/floating_windows.hpp"

namespace quorvan {

// The FNV-1a step: xor a byte in, then multiply, with unsigned overflow wrapping. The
// multiplication makes order count, so swapping two different values normally changes the key.
// With size 0 nothing is read and the hash stays as it is.
void ViewKey::mix(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash_ ^= p[i];
        hash_ *= 1099511628211ull;
    }
}

// The length goes in first to keep neighbouring texts apart: without it "ab" then "c" would mix
// the same bytes as "a" then "bc".
ViewKey& ViewKey::operator<<(std::string_view s) {
    *this << s.size();
    mix(s.data(), s.size());
    return *this;
}

ViewKey& ViewKey::operator<<(const std::vector<std::uint8_t>& bytes) {
    *this << bytes.size();
    mix(bytes.data(), bytes.size());
    return *this;
}

ViewKey& operator<<(ViewKey& key, const MemoryEntry& m) {
    return key << m.id << m.category << m.name << m.frequency << m.mode << m.is_data << m.filter << m.preamp;
}

ViewKey& operator<<(ViewKey& key, const EibiStation& s) {
    return key << s.frequency << s.station << s.time << s.language << s.target;
}

namespace {

ViewKey& link_state(const App& app, ViewKey& key) { return key << app.link_running << app.radio_answered; }

// Shared by the keys of windows that follow the tuned frequency and mode, so a field added here
// makes all of them repaint on its change.
ViewKey& current_radio_state(const App& app, ViewKey& key) {
    return key << app.frequency << app.mode << app.filter << app.is_data_mode << app.preamp;
}

}  // namespace

void vfo_view_key(const App& app, ViewKey& key) {
    key << app.active_vfo << app.frequency_a << app.frequency_b << app.mode_a << app.mode_b << app.filter_a
        << app.filter_b << app.is_data_mode_a << app.is_data_mode_b << app.vfo_step << app.knob_angle
        << app.split_active << app.transmitting << app.tx_lock << app.vfo_panel_hovered;
    current_radio_state(app, key);
    link_state(app, key);
}

// Filter and preamp are mixed singly instead of through current_radio_state, so tuning alone,
// which changes only the frequency, does not repaint this window.
void metering_view_key(const App& app, ViewKey& key) {
    const MeterReadings& m = app.meters;
    key << m.s_meter << m.power << m.swr << m.alc << m.compression << app.transmitting << app.show_gains_window
        << app.agc << app.attenuator << app.tuner << app.noise_blanker << app.noise_reduction << app.filter
        << app.preamp;
    link_state(app, key);
}

// Of the download receiver only its presence counts; progress reaches the key through the status
// texts.
void bands_view_key(const App& app, ViewKey& key) {
    key << app.right_panel_tab << app.selected_radio << app.memory_list << app.eibi_search_text
        << app.eibi_search_results << app.eibi_nearby << app.download_status_texts
        << app.download_status_receiver.has_value();
    current_radio_state(app, key);
    link_state(app, key);
}

void scope_view_key(const App& app, ViewKey& key) {
    const ScopeState& s = app.scope;
    key << s.spectrum << s.lines_taken << s.width << s.height << s.hover << s.span << s.offset << s.gain
        << s.enabled << s.palette << app.vfo_step;
    current_radio_state(app, key);
    link_state(app, key);
}

// The time elapsed within a phase is not part of the key, only the phase, its start and its
// length. The playback and the import dialog count just as present or absent.
void keyer_view_key(const App& app, ViewKey& key) {
    const KeyerState& k = app.keyer;
    key << k.running << k.phase << k.phase_started << k.phase_length << k.playback.has_value() << k.selected_slot
        << k.chosen_card << k.card_status << k.message << static_cast<bool>(k.import_dialog) << k.import_slot;
    for (const KeyerSlot& s : k.slots)
        key << s.label << s.mp3_path << s.tx_duration << s.rx_interval << s.mandatory_data_mode;
    key << app.transmitting << app.is_data_mode << app.output_card_names;
    link_state(app, key);
}

// Adds nothing, so the clock's key changes only with theme or language; the passing of time does
// not request a repaint here.
void clock_view_key(const App&, ViewKey&) {}

void menu_view_key(const App& app, ViewKey& key) {
    // The const_cast is needed because show_flag takes a mutable App; the flag is only read.
    for (FloatingWindow w : kShowOrder) key << floating_window_spec(w).show_flag(const_cast<App&>(app));
    // The keyer's own flag is mixed besides its setting, because the setting catches up only when
    // the windows are next shown.
    key << app.keyer.show_window << app.performance_profile;
}

void memory_manager_view_key(const App& app, ViewKey& key) {
    key << app.memory_list << app.mem_form_category << app.mem_form_name << app.mem_form_frequency_text
        << app.mem_form_mode << app.mem_form_is_data << app.mem_form_filter << app.mem_form_preamp
        << app.mem_form_editing_id << app.mem_list_fold_request;
    current_radio_state(app, key);
}

void config_view_key(const App& app, ViewKey& key) {
    key << app.selected_radio << app.port_name << app.baud_rate << app.serial_ports << app.connection_mode
        << app.network_server_port << app.network_client_ip << app.network_allowed_clients << app.proxy_port_name
        << app.audio_input_device << app.audio_output_device << app.audio_monitor_device << app.audio_mic_device
        << app.rx_audio_monitor << app.input_card_names << app.output_card_names << app.performance_profile
        << app.rx_monitor_bridge.has_value() << app.tx_bridge.has_value() << app.transmitting << app.status_text;
    link_state(app, key);
}

void info_view_key(const App& app, ViewKey& key) { key << app.info_text; }

void csv_view_key(const App& app, ViewKey& key) {
    key << app.settings_csv_path << app.memories_csv_path << app.eibi_csv_path << app.csv_status;
}

void gains_view_key(const App& app, ViewKey& key) {
    key << app.af_gain << app.rf_gain << app.squelch << app.mic_gain << app.rf_power << app.comp_level
        << app.monitor_level << app.noise_blanker_level << app.noise_reduction_level << app.usb_rx_level
        << app.usb_tx_level;
    link_state(app, key);
}

// The window itself is not mixed in, so two windows may have equal keys; compare a key only with
// earlier ones of the same window.
std::uint64_t window_view_key(FloatingWindow w, const App& app) {
    ViewKey key;
    // Every window takes its colours from the theme and its texts from the language.
    key << app.selected_theme << app.language.active_language;
    floating_window_spec(w).view_key(app, key);
    return key.value();
}

void ViewMemo::repaint_changed(App& app, platform::gui::GuiContext& ctx) {
    const TopBarView bar = top_bar_view(app);
    // On the first call there is no earlier bar to compare, so it is only remembered.
    if (bar_ && *bar_ != bar) ctx.request_repaint_of(platform::gui::ROOT_VIEWPORT);
    bar_ = bar;
    const bool native = !ctx.embed_viewports();
    for (const FloatingWindowEntry& entry : kFloatingWindows) {
        std::optional<std::uint64_t>& last = keys_[static_cast<std::size_t>(entry.window)];
        if (!native || !entry.show_flag(app)) {
            // Forgetting the key of a hidden window makes its next opening count as a change, even
            // if its values are the same as before.
            last.reset();
            continue;
        }
        const std::uint64_t now = window_view_key(entry.window, app);
        // A window just opened may have drawn before a later step of the same
        // pass changed what it shows.
        if (!last || *last != now) ctx.request_repaint_of(floating_window_id(entry.window));
        last = now;
    }
}

}  // namespace quorvan
