#pragma once
// The single application state of quorvan, owned by the GUI thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/connection.hpp"
#include "comm/link_params.hpp"
#include "comm/radio_types.hpp"
#include "comm_rc28/rc28_types.hpp"
#include "database/eibi_download.hpp"
#include "database/eibi_search.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "database/station_file.hpp"
#include "gui/app/audio/audio_bridge.hpp"
#include "gui/app/audio/bridge_worker.hpp"
#include "gui/app/audio/sound_cards.hpp"
#include "gui/app/language.hpp"
#include "gui/app/window_geometry.hpp"
#include "gui/keyer/file_dialog.hpp"
#include "gui/keyer/keyer_state.hpp"
#include "gui/scope/scope_state.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace quorvan {

enum class Theme : std::uint8_t { Dark, MediumDark, Colorful, Light };
enum class PerformanceProfile : std::uint8_t { Standard, Dynamic };

struct MeterReadings {
    std::uint8_t s_meter = 0;
    std::uint8_t power = 0;
    std::uint8_t swr = 0;
    std::uint8_t alc = 0;
    std::uint8_t compression = 0;
};

inline constexpr std::array<std::uint64_t, 7> TUNING_STEPS{1, 10, 100, 1000, 10000, 100000, 1000000};

inline constexpr const char* kDefaultPortName = "COM3";
inline constexpr const char* kWaterfallHistoryFile = "waterfall_history.bin";
inline constexpr const char* kInfoFile = "info.txt";

// The status text of an App no link has spoken into yet.
inline constexpr std::string_view kReadyStatusText = "Prêt (memories.db actif)";

struct App {
    // Persisted radio settings.
    RadioModel selected_radio = RadioModel::Ic7300;
    std::uint32_t baud_rate = 115200;
    std::string port_name = kDefaultPortName;
    std::uint64_t vfo_step = 10;
    std::uint8_t af_gain = 60, rf_gain = 255, squelch = 0, mic_gain = 128, rf_power = 255, comp_level = 128,
                 monitor_level = 128;
    std::uint8_t noise_blanker_level = 128, noise_reduction_level = 128, usb_rx_level = 128, usb_tx_level = 128;
    std::uint8_t preamp = 0;  // 0 OFF, 1 AMP1, 2 AMP2
    std::uint8_t agc = 2;     // 1 FAST, 2 MID, 3 SLOW
    bool attenuator = false, tuner = false, noise_blanker = false, noise_reduction = false;
    bool tx_lock = false;
    bool split_active = false;
    std::uint8_t active_vfo = 0;  // 0 VFO A, anything else VFO B
    std::uint64_t frequency_a = 14074000, frequency_b = 14074000;
    OperatingMode mode_a = OperatingMode::Usb, mode_b = OperatingMode::Usb;
    std::uint8_t filter_a = 1, filter_b = 1;
    bool is_data_mode_a = false, is_data_mode_b = false;
    ConnectionMode connection_mode = ConnectionMode::Local;
    std::uint16_t network_server_port = 50005;
    std::string network_client_ip = "127.0.0.1";
    std::string proxy_port_name;
    // Peers the TCP-serial bridge serves; anyone else is refused.
    std::string network_allowed_clients{kDefaultAllowedClients};

    // Current radio state, as the program believes it.
    std::uint64_t frequency = 14074000;
    OperatingMode mode = OperatingMode::Usb;
    std::uint8_t filter = 1;
    bool is_data_mode = false;
    std::string frequency_text = "14.074000";
    bool transmitting = false;
    MeterReadings meters;
    ScopeState scope;

    // Persisted interface settings.
    Theme selected_theme = Theme::Dark;
    PerformanceProfile performance_profile = PerformanceProfile::Standard;
    bool show_vfo_window = true, show_mid_window = true, show_right_window = true;
    bool show_keyer_window = false, show_clock_window = false, show_menu_window = false, show_mem_manager = false,
         show_config_window = false, show_info_window = false, show_csv_manager = false, show_gains_window = false;
    std::array<WindowGeometry, kGeometryWindowCount> window_geometry = default_window_geometry();

    // Link state.
    bool link_running = false;
    bool radio_answered = false;
    std::optional<platform::Sender<RadioCommand>> command_sender;
    std::optional<platform::Receiver<RadioEvent>> event_receiver;
    // The threads of the last connection, which wait for those of the ones
    // before it; stopping and dropping it ends them all.
    std::unique_ptr<Connection> link;
    std::uint64_t reconnect_attempts = 0;
    std::optional<platform::SteadyTime> reconnect_deadline;
    platform::SteadyTime last_user_action{};
    std::uint64_t last_sent_frequency = 14074000;
    platform::SteadyTime last_frequency_sent_at{};
    std::vector<std::string> serial_ports;

    // Knob state.
    std::optional<platform::Receiver<Rc28Event>> knob_receiver;
    std::optional<platform::Sender<Rc28LedState>> led_sender;
    bool knob_connected = false;
    float knob_angle = 0.0f;
    float knob_travel = 0.0f;  // drag points not yet turned into steps
    bool vfo_panel_hovered = false;

    // Window bookkeeping.
    std::array<bool, kGeometryWindowCount> window_open{};
    std::optional<std::string> focused_viewport;
    std::optional<std::string> last_focused_viewport;
    std::uint8_t right_panel_tab = 0;  // 0 bands, 1 memories, 2 EiBi

    // Data lists, forms and texts.
    MemoryList memory_list;
    std::string eibi_search_text;
    EibiList eibi_search_results;
    EibiList eibi_nearby;
    std::optional<platform::Receiver<std::string>> download_status_receiver;
    // The EiBi download: where from, the texts of the last run shown under
    // its button, and the run's thread, aborted and joined with the App.
    EibiDownloadOptions eibi_download_options;
    std::vector<std::string> download_status_texts;
    std::unique_ptr<EibiDownloadThread> eibi_download;
    // The memory manager's edit form and fold buttons (never persisted).
    std::string mem_form_category = "📻 RADIODIFFUSION (SWL)";
    std::string mem_form_name;
    std::string mem_form_frequency_text;  // MHz, as typed
    OperatingMode mem_form_mode = OperatingMode::Am;
    bool mem_form_is_data = false;
    std::uint8_t mem_form_filter = 1;
    std::uint8_t mem_form_preamp = 0;
    std::optional<std::int32_t> mem_form_editing_id;  // empty while adding
    std::optional<bool> mem_list_fold_request;        // one frame: open or close every section
    std::string info_text;
    std::string settings_csv_path = "settings_backup.csv";
    std::string memories_csv_path = "memories_backup.csv";
    std::string eibi_csv_path = "eibi_backup.csv";
    std::string csv_status = "En attente...";
    std::string status_text = std::string(kReadyStatusText);
    // Why the settings will not be kept; empty while "memories.db" reads and writes.
    std::string station_file_warning;
    LanguageConfig language = default_language_config();

    // Audio and keyer.
    std::string audio_input_device, audio_output_device, audio_monitor_device, audio_mic_device;
    bool rx_audio_monitor = false;
    std::vector<std::string> input_card_names, output_card_names;
    std::optional<RunningBridge> rx_monitor_bridge, tx_bridge;
    BridgeRetry rx_retry, tx_retry;
    // Opens and closes the bridges' streams; made at the first ask, joined
    // with the App. It wakes the GUI thread with `bridge_wake` after a start.
    std::unique_ptr<BridgeWorker> bridge_worker;
    RepaintHandle bridge_wake;
    // The sound-card layer the lists and bridges use; none: no card at all.
    platform::AudioDevices* audio_devices = nullptr;
    KeyerState keyer = make_keyer_state();
    // The keyer's start-up card choice, made once the first frame is on
    // screen: listing the cards brings the sound system up, which can keep
    // a start waiting (no sound server, a busy one). Empty once made.
    AudioDeviceSource keyer_card_choice;
    bool first_frame_shown = false;
    // Where the keyer's import asks for a file; none: the import does nothing.
    OpenFileDialog open_file_dialog;

    static std::array<WindowGeometry, kGeometryWindowCount> default_window_geometry();
};

// What load_app reaches outside the process; tests pass fixed lists.
struct AppEnvironment {
    std::function<std::vector<std::string>()> list_serial_ports;
    AudioDeviceSource list_audio_devices;
    platform::AudioDevices* audio_devices = nullptr;
    platform::Clock* clock = nullptr;
    OpenFileDialog open_file_dialog;
    // The 22 corrected size rows; write_settings_rows by default.
    std::function<std::optional<std::string>(const std::vector<std::pair<std::string, std::string>>&)>
        write_settings_rows;
};
AppEnvironment default_app_environment();

// Builds the App from the settings table and the files of the working directory.
App load_app(const AppEnvironment& env = default_app_environment());

// The running App takes every row of `stored` with load_app's read rules (a
// key missing keeps its value); windows go to their stored geometry.
void apply_settings_map(App& app, const SettingsMap& stored);

// The status text of a "memories.db" that cannot be read or written.
std::string station_file_warning_text(const StationFileProblem& problem);

// `frequency` in MHz with exactly six decimals ("14.074000").
std::string format_frequency_text(std::uint64_t hz);

// Frequency moved by one step up or down, saturating at 0 and at the top of
// the 64-bit range (the radio's bounds are applied by set_frequency).
std::uint64_t step_frequency(std::uint64_t hz, std::uint64_t step, bool up);

// The info.txt written on first start.
extern const char* const kDefaultInfoText;

}  // namespace quorvan
