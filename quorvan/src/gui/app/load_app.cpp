/*
 * Builds the App at start-up and applies a stored settings map to an App that is already running.
 * load_app asks the environment for the ports, opens the database and reads the settings table,
 * then derives what depends on it: the active VFO's values, the station lookups, the scope image
 * and the window sizes. apply_settings_map repeats part of that derivation, and keeps the running
 * value for an absent key. The derived steps follow the reads because they copy from the fields
 * the reads fill.
 */
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings_keys.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "platform/console.hpp"
#include "platform/serial_port.hpp"

namespace quorvan {

const char* const kDefaultInfoText =
    "============================================================\n"
    "              QUORVAN - MINI WIKI (MULTI-POSTES)\n"
    "============================================================\n"
    "Fichier info.txt éditable.\n"
    "\n"
    "1. CONFIGURATION INITIALE : Ouvrez \"📂 Menu Principal -> ⚙ Paramètres de Communication\". Choisissez votre "
    "modèle d'Icom (IC-7300, IC-705, IC-9700, IC-7100, IC-7610), son port COM et connectez.\n"
    "2. CONTRÔLE VFO : Molette ou Saisie en MHz, flèches clavier pour fréquence/pas (STEP). Gère la HF, VHF et UHF "
    "jusqu'à 1.3 GHz selon le poste.\n"
    "3. PTT : Barre d'espace active l'émission si la souris est sur l'app. TX LOCK active le Toggle PTT.\n"
    "4. BASES DE DONNÉES : SQL local + EiBi Space, synchro stations probables automatique à l'heure UTC.\n"
    "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.\n";

AppEnvironment default_app_environment() {
    AppEnvironment env;
    env.list_serial_ports = [] { return platform::list_serial_ports(); };
    env.list_audio_devices = list_sdl_audio_devices;
    env.audio_devices = &platform::sdl_audio_devices();
    env.clock = &platform::system_clock();
    env.open_file_dialog = native_open_file_dialog;
    env.write_settings_rows = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        return write_settings_rows(rows);
    };
    return env;
}

// Hz to MHz with six decimals, so one digit stands for each Hz: 14074000 gives "14.074000". The
// widest 64-bit value needs 14 digits before the point, well within the buffer.
std::string format_frequency_text(std::uint64_t hz) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(hz) / 1'000'000.0,
                                   std::chars_format::fixed, 6);
    return ec == std::errc{} ? std::string(buf, end) : std::string("0.000000");
}

// Saturates at both ends instead of wrapping: 50 Hz stepped down by 100 gives 0, not a huge
// unsigned number. The upward test subtracts from the maximum because hz + step could itself
// overflow.
std::uint64_t step_frequency(std::uint64_t hz, std::uint64_t step, bool up) {
    if (up) return hz > std::numeric_limits<std::uint64_t>::max() - step ? std::numeric_limits<std::uint64_t>::max() : hz + step;
    return hz < step ? 0 : hz - step;
}

std::string station_file_warning_text(const StationFileProblem& problem) {
    const char* what = problem.fault == StationFileFault::Unreadable ? "⚠️ Lecture impossible de memories.db"
                                                                      : "⚠️ Écriture impossible dans memories.db";
    return std::string(what) + ", réglages non conservés : " + problem.message;
}

namespace {

// Whole file as bytes; none when it does not exist or cannot be read.
std::optional<std::string> read_file(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::nullopt;
    std::string text;
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    // fread returns 0 both at the end of the file and on an error, so the stream is asked which it
    // was, and before fclose makes it invalid. A partly read file is given up rather than returned
    // short.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return text;
}

void load_info_text(App& app) {
    std::error_code ec;
    // The default text is written only when the file is known to be absent. If the check itself
    // fails, ec is set and the code goes on to the read below, so a file that may exist is not
    // overwritten.
    if (!std::filesystem::exists(kInfoFile, ec) && !ec) {
        app.info_text = kDefaultInfoText;
        if (std::FILE* f = std::fopen(kInfoFile, "wb")) {
            std::fputs(kDefaultInfoText, f);
            std::fclose(f);
        }
        return;
    }
    // An unreadable file is left alone; the window then shows nothing.
    app.info_text = read_file(kInfoFile).value_or("");
}

// A window with either side below its floor gets the whole floor pair.
bool raise_window_sizes(App& app) {
    // The result tells load_app whether the sizes need writing back. With a floor of 300 by 200, a
    // window of 250 by 500 becomes 300 by 200: the height is replaced too, although it was large
    // enough.
    bool corrected = false;
    for (std::size_t i = 0; i < kGeometryWindowCount; ++i) {
        auto& g = app.window_geometry[i];
        const WindowSize& floor = kFloatingWindows[i].startup_floor;
        if (g.width < floor.width || g.height < floor.height) {
            g.width = floor.width;
            g.height = floor.height;
            corrected = true;
        }
    }
    return corrected;
}

// Copies the chosen VFO's stored values over the current ones, which the rest of the App works
// with. Any active_vfo other than 0 selects the B set. The text is made last, from the frequency
// just copied.
void load_active_vfo_state(App& app) {
    const bool vfo_b = app.active_vfo != 0;
    app.frequency = vfo_b ? app.frequency_b : app.frequency_a;
    app.mode = vfo_b ? app.mode_b : app.mode_a;
    app.filter = vfo_b ? app.filter_b : app.filter_a;
    app.is_data_mode = vfo_b ? app.is_data_mode_b : app.is_data_mode_a;
    app.frequency_text = format_frequency_text(app.frequency);
}

// An image and spectrum of the scope's stored size; its settings, its textures
// and its line count stay.
void remake_scope(ScopeState& scope) {
    // What is not copied below starts afresh from make_scope_state. A new ScopeState field that
    // must survive a change of size has to be added to this list.
    ScopeState fresh = make_scope_state(scope.width, scope.height);
    fresh.texture = scope.texture;
    fresh.plot_texture = scope.plot_texture;
    fresh.span = scope.span;
    fresh.offset = scope.offset;
    fresh.gain = scope.gain;
    fresh.palette = scope.palette;
    fresh.show_window = scope.show_window;
    fresh.enabled = scope.enabled;
    fresh.lines_taken = scope.lines_taken;
    scope = std::move(fresh);
}

}  // namespace

void apply_settings_map(App& app, const SettingsMap& stored) {
    // The size before the reads, kept to tell whether the stored map changes it.
    const std::uint64_t width = app.scope.width, height = app.scope.height;
    // Only the rows the table holds: a key it lacks keeps the running value.
    for (const SettingKey& row : settings_keys())
        if (auto it = stored.find(row.key); it != stored.end()) row.read(app, &it->second, stored);
    if (auto it = stored.find("active_language"); it != stored.end()) app.language.active_language = it->second;
    // Must follow the reads: active_vfo and both VFO sets may just have changed.
    load_active_vfo_state(app);
    if (app.scope.width != width || app.scope.height != height) {
        // Another size: an image and history of that size, as at start-up.
        remake_scope(app.scope);
    }
    // Needed even at an unchanged size, since the map may have brought another offset, gain or
    // palette.
    rebuild_waterfall_image(app.scope);
    // When the map lacks show_keyer_window its reader does not run, so the keyer's own copy of the
    // flag is brought in line here.
    app.keyer.show_window = app.show_keyer_window;
    raise_window_sizes(app);
    // Each open window is handed its stored place and size again.
    app.window_open.fill(false);
}

App load_app(const AppEnvironment& env) {
    App app;
    // An environment without a clock falls back to the system one.
    platform::Clock& clock = env.clock ? *env.clock : platform::system_clock();

    // Filled before the settings are read, because the port_name key defaults to the first port in
    // this list.
    if (env.list_serial_ports) app.serial_ports = env.list_serial_ports();
    app.memory_list = init_database();
    if (auto problem = check_station_file()) {
        app.station_file_warning = station_file_warning_text(*problem);
        app.status_text = app.station_file_warning;
    }
    const SettingsMap stored = load_settings();

    // Unlike apply_settings_map, this runs each key's reader even when its row is missing, so the
    // App gets the defaults.
    read_settings_keys(app, stored);

    load_active_vfo_state(app);
    // Equal values mean that nothing waits to be sent. Were they different, apply_radio_event
    // would take the frequency for an unsent change and ignore the radio's reports.
    app.last_sent_frequency = app.frequency;

    app.eibi_search_results = search_eibi("", app.frequency);
    app.eibi_nearby = eibi_near_frequency(app.frequency);

    // The scope keys were read into `scope`; give it its image and spectrum.
    remake_scope(app.scope);

    app.keyer.card_status = "Recherche...";
    app.keyer_card_choice = env.list_audio_devices;
    app.audio_devices = env.audio_devices;
    app.open_file_dialog = env.open_file_dialog;

    // After remake_scope, which would replace the history read here, and before the rebuild, which
    // draws from it.
    read_waterfall_history(app.scope, kWaterfallHistoryFile);
    rebuild_waterfall_image(app.scope);

    load_info_text(app);

    // The raised sizes go to the table at once, as width and height rows for each geometry window,
    // not just for those corrected.
    if (raise_window_sizes(app)) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (std::size_t i = 0; i < kGeometryWindowCount; ++i) {
            const std::string p = kFloatingWindows[i].settings_prefix;
            rows.emplace_back(p + "_window_width", format_f32(app.window_geometry[i].width));
            rows.emplace_back(p + "_window_height", format_f32(app.window_geometry[i].height));
        }
        if (env.write_settings_rows) (void)env.write_settings_rows(rows);
        platform::console_out(
            "⚠️ Dimensions des viewports inférieures aux formats minima détectées au lancement : Correction "
            "automatique et persistance SQLite WAL effectuées.\n");
    }

    app.language = default_language_config();
    app.last_frequency_sent_at = clock.now();
    // Counts as a user action, so reply_accepted refuses the radio's values for the first 500 ms
    // after loading.
    app.last_user_action = clock.now();
    return app;
}

}  // namespace quorvan
