#pragma once
// The rules of the communication settings window that need no window: what is
// shown and locked, the closed texts, the port rule and what each pick changes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/radio_types.hpp"
#include "database/settings_store.hpp"
#include "gui/app/app.hpp"
#include "gui/app/settings/app_saver.hpp"
#include "platform/gui/types.hpp"

namespace quorvan {

using platform::gui::Renderer;

// graphics_renderer's stored texts, one per renderer; start-up reads the same.
inline constexpr std::string_view kStoredOpenGl = "glow";
inline constexpr std::string_view kStoredGpuApi = "wgpu";
std::string_view stored_renderer_text(Renderer r);

struct RendererChoice {
    Renderer renderer;
    std::string_view stored;
    const char* name_key;
};
inline constexpr std::array<RendererChoice, 2> kRendererChoices{{
    {Renderer::OpenGl, kStoredOpenGl, "lbl_renderer_opengl"},
    {Renderer::GpuApi, kStoredGpuApi, "lbl_renderer_gpu_api"},
}};
// The stored graphics_renderer, OpenGL's text when there is none.
std::string stored_renderer_value(const SettingsMap& settings);
// The entry the closed combo names: the GPU one for its exact text only.
const RendererChoice& shown_renderer(std::string_view value);
// The entry marked in the open list: the one carrying the stored text, if any.
std::optional<std::size_t> marked_renderer(std::string_view value);
// The one row a pick writes; none when it is the stored value.
std::optional<std::pair<std::string, std::string>> renderer_pick_row(std::string_view current, const RendererChoice& picked);

struct ConnectionModeChoice {
    ConnectionMode mode;
    const char* text;
};
inline constexpr std::array<ConnectionModeChoice, 3> kConnectionModeChoices{{
    {ConnectionMode::Local, "Local (USB COM)"},
    {ConnectionMode::Server, "Serveur Réseau (Hôte)"},
    {ConnectionMode::Client, "Client Réseau (Distant)"},
}};
const char* connection_mode_text(ConnectionMode mode);

inline constexpr std::array<std::uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};

// What a frame draws and what reacts, from the link state and the mode.
struct ConfigLayout {
    bool locked = false;           // every row; the disconnect note shows instead
    bool network_group = false;    // server and client
    bool client_address = false;   // client
    bool allowed_clients = false;  // server
    bool radio_rows_locked = false;  // model, serial port, refresh, manual port, baud
};
ConfigLayout config_layout(bool link_running, ConnectionMode mode);

// The language entry marked for a code: none for a code not offered.
std::optional<std::size_t> marked_language(std::string_view code);

// A decimal port 0-65535, digits only after an optional "+".
std::optional<std::uint16_t> parse_tcp_port_text(std::string_view text);

// `text` unless it is empty once trimmed, else `fallback`: the closed text of
// the device and virtual port combos.
std::string closed_text_or(const std::string& text, std::string_view fallback);

enum class BridgeSide : std::uint8_t { Receive, Transmit };
struct AudioDeviceRow {
    const char* label_key;
    std::string App::*field;
    std::vector<std::string> App::*names;
    BridgeSide side;  // the bridge restarted when the field changes
};
inline const std::array<AudioDeviceRow, 4> kAudioDeviceRows{{
    {"lbl_rx_audio_input", &App::audio_input_device, &App::input_card_names, BridgeSide::Receive},
    {"lbl_rx_audio_output", &App::audio_monitor_device, &App::output_card_names, BridgeSide::Receive},
    {"lbl_tx_audio_source", &App::audio_mic_device, &App::input_card_names, BridgeSide::Transmit},
    {"lbl_tx_audio_output", &App::audio_output_device, &App::output_card_names, BridgeSide::Transmit},
}};
// A running receive bridge restarts while monitoring is on, a running
// transmit bridge while transmitting.
bool bridge_restarts_on_device_change(const App& app, BridgeSide side);

// Each pick changes its field and saves only when the value changes; each
// returns whether it did.
bool pick_connection_mode(App& app, ConnectionMode mode, const AppSaver& save);
// The model's own rate comes with it: 19200 for the IC-7100, else 115200.
bool pick_radio_model(App& app, RadioModel model, const AppSaver& save);
bool pick_baud_rate(App& app, std::uint32_t baud, const AppSaver& save);
bool pick_language(App& app, std::string_view code, const AppSaver& save);
bool pick_profile(App& app, PerformanceProfile profile, const AppSaver& save);
// The port field lost focus: a good text is stored and saved, any other dropped.
bool commit_tcp_port_text(App& app, std::string_view text, const AppSaver& save);
// A new listing replaces the names; a failed one (none) keeps them.
void refresh_serial_ports(App& app, std::optional<std::vector<std::string>> listed);

}  // namespace quorvan
