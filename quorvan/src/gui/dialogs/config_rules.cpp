/*
 * Holds the decisions behind the communication settings without drawing anything. The lookups turn
 * stored values into the entry to show or mark, and config_layout turns link state and mode into
 * visibility and locks. The pick functions write the App field first and call the saver after it,
 * so the saver sees the new value. Their result tells the caller whether anything was changed.
 */
#include "gui/dialogs/config_rules.hpp"

#include <iterator>

#include "gui/app/language.hpp"
#include "platform/text.hpp"

namespace quorvan {

std::string_view stored_renderer_text(Renderer r) { return r == Renderer::GpuApi ? kStoredGpuApi : kStoredOpenGl; }

std::string stored_renderer_value(const SettingsMap& settings) {
    const auto it = settings.find("graphics_renderer");
    return it != settings.end() ? it->second : std::string(kStoredOpenGl);
}

const RendererChoice& shown_renderer(std::string_view value) {
    // A text of neither choice shows as OpenGL here, while marked_renderer marks nothing for it.
    return value == kStoredGpuApi ? kRendererChoices[1] : kRendererChoices[0];
}

std::optional<std::size_t> marked_renderer(std::string_view value) {
    for (std::size_t i = 0; i < kRendererChoices.size(); ++i)
        if (kRendererChoices[i].stored == value) return i;
    return std::nullopt;
}

std::optional<std::size_t> marked_language(std::string_view code) {
    for (std::size_t i = 0; i < std::size(kLanguageChoices); ++i)
        if (code == kLanguageChoices[i].code) return i;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> renderer_pick_row(std::string_view current,
                                                                     const RendererChoice& picked) {
    // Compares with the raw stored text, so picking OpenGL over an unknown text still writes its
    // row.
    if (picked.stored == current) return std::nullopt;
    return std::pair<std::string, std::string>{"graphics_renderer", std::string(picked.stored)};
}

const char* connection_mode_text(ConnectionMode mode) {
    for (const auto& c : kConnectionModeChoices)
        if (c.mode == mode) return c.text;
    return kConnectionModeChoices[0].text;
}

ConfigLayout config_layout(bool link_running, ConnectionMode mode) {
    ConfigLayout l;
    l.locked = link_running;
    l.network_group = mode != ConnectionMode::Local;
    l.client_address = mode == ConnectionMode::Client;
    l.allowed_clients = mode == ConnectionMode::Server;
    // A client has these rows locked even with the link down; the other modes lock them only while
    // it runs.
    l.radio_rows_locked = link_running || mode == ConnectionMode::Client;
    return l;
}

std::optional<std::uint16_t> parse_tcp_port_text(std::string_view text) {
    // "+80" gives 80; "65536" does not fit the type and gives none.
    return platform::parse_unsigned_decimal<std::uint16_t>(text, platform::LeadingPlus::Allowed);
}

std::string closed_text_or(const std::string& text, std::string_view fallback) {
    // Trimming only decides emptiness: " COM3 " comes back with its spaces.
    return platform::trim_unicode_space(text).empty() ? std::string(fallback) : text;
}

bool bridge_restarts_on_device_change(const App& app, BridgeSide side) {
    // A start still under way reads the old card: it is asked again too.
    return side == BridgeSide::Receive ? app.rx_audio_monitor && (app.rx_monitor_bridge || app.rx_retry.starting)
                                       : app.transmitting && (app.tx_bridge || app.tx_retry.starting);
}

namespace {

template <class T>
bool change(App& app, T& field, T value, const AppSaver& save) {
    // Picking the current value again must not cause a save.
    if (field == value) return false;
    field = std::move(value);
    save(app);
    return true;
}

}  // namespace

bool pick_connection_mode(App& app, ConnectionMode mode, const AppSaver& save) {
    return change(app, app.connection_mode, mode, save);
}

bool pick_radio_model(App& app, RadioModel model, const AppSaver& save) {
    // Leaving here keeps a rate chosen by hand when the same model is picked again; a different
    // model overwrites it.
    if (app.selected_radio == model) return false;
    app.selected_radio = model;
    app.baud_rate = radio_traits(model).default_baud_rate;
    save(app);
    return true;
}

bool pick_baud_rate(App& app, std::uint32_t baud, const AppSaver& save) {
    return change(app, app.baud_rate, baud, save);
}

bool pick_language(App& app, std::string_view code, const AppSaver& save) {
    return change(app, app.language.active_language, std::string(code), save);
}

bool pick_profile(App& app, PerformanceProfile profile, const AppSaver& save) {
    return change(app, app.performance_profile, profile, save);
}

bool commit_tcp_port_text(App& app, std::string_view text, const AppSaver& save) {
    const auto port = parse_tcp_port_text(text);
    if (!port) return false;
    // Port 0 is accepted, and a good text is saved even when it equals the current port.
    app.network_server_port = *port;
    save(app);
    return true;
}

void refresh_serial_ports(App& app, std::optional<std::vector<std::string>> listed) {
    // An empty listing is still a listing and clears the names.
    if (listed) app.serial_ports = std::move(*listed);
}

}  // namespace quorvan
