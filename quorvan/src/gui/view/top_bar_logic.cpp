/*
 * Turns the App's link state into the bar's status text and colour, and carries out the menu,
 * connect and power clicks. Connecting, disconnecting, saving and waiting come in as arguments, so
 * the logic here runs without a real link or clock. The power-on clicks set the reconnection count
 * before anything is sent, and SetPower follows a connect only if that connect gave back no error.
 * Connect errors go to the console and are not written into the App here.
 */
#include "gui/view/top_bar_logic.hpp"

#include "gui/app/link_ops.hpp"
#include "platform/console.hpp"

namespace quorvan {

namespace {
constexpr Rgb kAnswered{0, 255, 0};
constexpr Rgb kWaiting{255, 145, 0};
constexpr Rgb kOffline{220, 220, 220};
// Colours whatever status text replaces the OFFLINE line, a link's last message as well as the
// station-file warning.
constexpr Rgb kStationFileWarning{255, 128, 128};

void report_connect_error(const std::string& error) {
    platform::console_err("Erreur : " + error + "\n");
}
}  // namespace

std::string radio_display_name(RadioModel model) { return "Icom " + std::string(radio_traits(model).name); }

StatusLine status_line(const App& app, const std::function<std::string()>& local_address) {
    // The last words of a link that ended (a busy port, a pulled cable) or the
    // station-file warning stand in for the OFFLINE text until a new connect.
    if (!app.link_running && !app.status_text.empty() && app.status_text != kReadyStatusText)
        return {app.status_text, kStationFileWarning, true};
    // Both flags are needed: an answer flag left set after the link stopped must not show as
    // ONLINE.
    const bool answered = app.link_running && app.radio_answered;
    const Rgb colour = answered ? kAnswered : app.link_running ? kWaiting : kOffline;
    const std::string port = std::to_string(app.network_server_port);
    std::string text;
    switch (app.connection_mode) {
        case ConnectionMode::Local:
            if (answered)
                text = "ONLINE (" + radio_display_name(app.selected_radio) + " : " + app.port_name + " @ " +
                       std::to_string(app.baud_rate) + " bauds)";
            else if (app.link_running)
                text = "ONLINE (" + app.port_name + " " + tr(app.language, "status_connected") + " - Radio OFF)";
            else
                text = "OFFLINE (" + std::string(tr(app.language, "status_disconnected")) + " " + app.port_name + ")";
            break;
        case ConnectionMode::Server: {
            // An empty `local_address` function falls back to the loopback address; calling it
            // unchecked would throw std::bad_function_call.
            const std::string address = (local_address ? local_address() : std::string("127.0.0.1")) + ":" + port;
            if (answered)
                text = "ONLINE (Server TCP : " + address + ")";
            else if (app.link_running)
                text = "ONLINE (Server TCP : " + address + " - Radio OFF)";
            else
                text = "OFFLINE (Server TCP " + address + ")";
            break;
        }
        case ConnectionMode::Client: {
            const std::string address = app.network_client_ip + ":" + port;
            if (answered)
                text = "ONLINE (Remote TCP : " + address + ")";
            else if (app.link_running)
                text = "WAITING... (Remote TCP : " + address + ")";
            else
                text = "OFFLINE (TCP " + address + ")";
            break;
        }
    }
    return {std::move(text), colour};
}

void toggle_menu_window(App& app, const AppSaver& save) {
    // Taken before the flip, so it tells which way this click goes. The save comes last, once both
    // flags hold their new values.
    const bool hiding = app.show_menu_window;
    app.show_menu_window = !app.show_menu_window;
    if (!hiding) return;
    app.window_open[static_cast<std::size_t>(FloatingWindow::Menu)] = false;
    save(app);
}

void click_connect(App& app, const ConnectAction& connect) {
    if (auto error = connect(app)) report_connect_error(*error);
}

void click_power_on_unlinked(App& app, const ConnectAction& connect) {
    app.reconnect_attempts = 2;
    // An engaged optional means failure: SetPower is then skipped, while the reconnection count
    // stays at 2.
    if (auto error = connect(app)) {
        report_connect_error(*error);
        return;
    }
    send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPower, true));
}

void click_power_on_linked(App& app) {
    app.reconnect_attempts = 2;
    send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPower, true));
}

void click_power_off(App& app, platform::Clock& clock, const DisconnectAction& disconnect) {
    send_command(app, RadioCommand::with_switch(RadioCommand::Tag::SetPower, false));
    // In the server and client modes the link stays up after the command, and there is no wait.
    if (app.connection_mode != ConnectionMode::Local) return;
    // Lets the radio take the command before the link stops polling it.
    clock.sleep_for(kPowerOffDisconnectDelay);
    disconnect(app);
}

bool power_on_enabled(const App& app) { return app.connection_mode != ConnectionMode::Client; }

Rgb panic_fill(bool clicked, bool hovered) {
    // Tested before the hover, since the pointer is normally over the button in the frame of its
    // click.
    if (clicked) return {154, 21, 21};
    if (hovered) return {211, 47, 47};
    return {183, 28, 28};
}

}  // namespace quorvan
