/*
 * Starts and ends the radio link and changes the App's frequency, mode and VFO state. Each connect
 * makes a new Connection with its own channels and stop flag, and hands the previous one to the
 * new thread, which waits for it; disconnect only asks for the stop and drops the GUI's channel
 * ends. Frequencies are clamped to the radio's range before they are stored, and the current value
 * and the active VFO's copy change together. Direct sends need a link whose radio has answered.
 */
#include "gui/app/link_ops.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "comm/serial_link.hpp"
#include "comm_network/server_link.hpp"
#include "comm_network/tcp_client_link.hpp"
#include "database/eibi_search.hpp"
#include "gui/app/stop_bridges.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"

namespace quorvan {

using namespace std::chrono_literals;
using Tag = RadioCommand::Tag;

namespace {

// A slice of the wait for the previous connection, between looks at the new one's stop flag.
constexpr auto kPreviousLinkSlice = 20ms;

// False when the new connection was stopped first; then the previous one is
// still joined as the caller drops it.
bool wait_for_previous(const Connection& previous, const StopFlag& stop) {
    // Counts slices instead of reading a clock: 4 s in slices of 20 ms makes 200 waits without
    // success before the message, which is printed once.
    platform::Duration waited{};
    bool told = false;
    while (!previous.wait_for_end(kPreviousLinkSlice)) {
        if (stop_requested(stop)) return false;
        waited += kPreviousLinkSlice;
        if (!told && waited >= kPreviousLinkWait) {
            platform::console_out("⏳ La liaison précédente n'a pas encore libéré son port : la nouvelle liaison l'attend.\n");
            told = true;
        }
    }
    return true;
}

bool vfo_b(const App& app) { return app.active_vfo != 0; }

// Works on unsigned values so that a stored frequency of 2^63 or more ends at the top of the
// range; cast to signed it would turn negative and end at the bottom.
std::uint64_t clamp_unsigned(RadioModel model, std::uint64_t hz) {
    const std::uint64_t top = radio_traits(model).top_frequency_hz;
    if (hz <= kBottomFrequencyHz) return kBottomFrequencyHz;
    return hz > top ? top : hz;
}

// Returns a reference into `launch`; connect copies the function into the thread's closure, so
// `launch` need not outlive the call.
const std::function<void(LinkParams)>& link_body(const LinkLaunch& launch, ConnectionMode mode) {
    switch (mode) {
        case ConnectionMode::Client: return launch.tcp_client;
        case ConnectionMode::Server: return launch.server;
        case ConnectionMode::Local: break;
    }
    return launch.serial;
}

}  // namespace

const LinkLaunch& default_link_launch() {
    static const LinkLaunch launch{
        [](LinkParams p) { run_serial_link(std::move(p)); },
        [](LinkParams p) { run_tcp_client_link(std::move(p)); },
        [](LinkParams p) { run_server_link(std::move(p)); },
    };
    return launch;
}

bool link_threads_alive(const App& app) { return app.link && app.link->running(); }

std::optional<std::string> trimmed_proxy_ports(const std::string& text) {
    const std::string_view t = platform::trim_unicode_space(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> connect(App& app, const RepaintHandle& repaint, platform::Clock& /*clock*/,
                                   const LinkLaunch& launch) {
    app.status_text = app.station_file_warning.empty() ? std::string(kReadyStatusText) : app.station_file_warning;
    // Each connection has a stop flag of its own: clearing a shared one here
    // would revive a thread of the previous connection beside the new one.
    std::unique_ptr<Connection> previous = std::move(app.link);
    // Asked before the new thread starts, so the old threads are already winding down when the
    // wait for them begins.
    if (previous) previous->request_stop();
    app.link = std::make_unique<Connection>();

    auto [command_tx, command_rx] = platform::make_channel<RadioCommand>();
    auto [event_tx, event_rx] = platform::make_channel<RadioEvent>();
    // Copied, not moved: command_tx itself goes to the link below as proxy_command_sender, so the
    // GUI and the link feed the same queue.
    app.command_sender = command_tx;
    app.event_receiver = std::move(event_rx);

    LinkParams params;
    params.command_receiver = std::move(command_rx);
    params.event_sender = std::move(event_tx);
    params.proxy_command_sender = std::move(command_tx);
    const bool client = app.connection_mode == ConnectionMode::Client;
    // Server mode uses the serial port name like local mode; only client mode puts an address
    // here.
    params.endpoint = client ? app.network_client_ip : app.port_name;
    params.proxy_ports = trimmed_proxy_ports(app.proxy_port_name);
    params.stop_flag = app.link->stop_flag();
    params.repaint = repaint;
    params.tcp_port = app.network_server_port;
    params.allowed_clients = app.network_allowed_clients;
    params.baud_rate = app.baud_rate;
    params.civ_address = radio_traits(app.selected_radio).civ_address;
    params.lifetime = std::make_shared<LinkLifetime>();
    // A plain pointer to the object app.link owns. A later connect moves the owner into the next
    // thread's closure, not the object, so the address stays valid until that thread drops it.
    params.connection = app.link.get();

    // The GUI never waits for the previous connection: the new link thread
    // does, before it opens anything (two users of one port otherwise).
    auto body = [body = link_body(launch, app.connection_mode), params = std::move(params),
                 previous = std::move(previous)]() mutable {
        if (previous && !wait_for_previous(*previous, params.stop_flag)) return;
        // Destroys the previous Connection before the body runs. The stop flag is then looked at
        // again, as a disconnect may have come during the wait.
        previous.reset();
        if (!body || stop_requested(params.stop_flag)) return;
        body(std::move(params));
    };
    if (!app.link->start(std::move(body))) {
        platform::console_err("Impossible de démarrer la liaison radio : pas de fil disponible\n");
    }

    app.link_running = true;
    // Until this is true again, tuning and VFO changes stay in the App and no command is sent for
    // them.
    app.radio_answered = false;
    app.show_config_window = false;
    app.window_open[static_cast<std::size_t>(FloatingWindow::Config)] = false;
    return std::nullopt;
}

// Without a connection there is no sender, and the command is dropped with false. Callers such as
// disconnect may therefore send without checking first.
bool send_command(App& app, const RadioCommand& cmd) {
    if (!app.command_sender) return false;
    return app.command_sender->send(cmd);
}

void disconnect(App& app, platform::Clock& /*clock*/) {
    // The order matters: the unkey command is queued ahead of Shutdown, and both before the stop
    // request, so the radio is not told to shut down while still keyed. Clearing the flag here
    // also lets update_rc28_leds below report the transmitter as off.
    if (app.transmitting) {
        app.transmitting = false;
        send_command(app, RadioCommand::with_switch(Tag::SetPtt, false));
    }
    send_command(app, RadioCommand::plain(Tag::Shutdown));
    // The threads end on their own within a few milliseconds, and the next
    // connect or the App's end joins them: nothing waits here.
    if (app.link) app.link->request_stop();
    app.link_running = false;
    app.radio_answered = false;
    update_rc28_leds(app);
    stop_rx_bridge(app);
    stop_tx_bridge(app);
    // Dropped last, since the sends above need command_sender. A second disconnect then finds no
    // sender and queues nothing.
    app.command_sender.reset();
    app.event_receiver.reset();
}

std::uint64_t clamp_frequency(RadioModel model, std::int64_t hz) {
    // Negative values are caught here, before the cast would turn them into huge unsigned ones: -5
    // gives the bottom frequency.
    if (hz <= static_cast<std::int64_t>(kBottomFrequencyHz)) return kBottomFrequencyHz;
    return clamp_unsigned(model, static_cast<std::uint64_t>(hz));
}

// For example 7 000 000 Hz with -3 steps of 100 Hz gives 6 999 700. The result may be negative or
// above the radio's range.
std::int64_t knob_target(std::uint64_t frequency, std::int64_t steps, std::uint64_t step) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // A step beyond the signed range saturates whatever the count; the
    // product then fits 128 bits.
    const auto s = static_cast<__int128>(step > static_cast<std::uint64_t>(kMax) ? kMax : step);
    const __int128 target = static_cast<__int128>(frequency) + static_cast<__int128>(steps) * s;
    if (target > kMax) return kMax;
    if (target < kMin) return kMin;
    return static_cast<std::int64_t>(target);
}

void refresh_eibi(App& app, std::uint64_t hz) {
    EibiLists lists = eibi_lists(app.eibi_search_text, hz);
    app.eibi_search_results = std::move(lists.search);
    app.eibi_nearby = std::move(lists.nearby);
}

bool set_frequency_only(App& app, std::int64_t hz, platform::Clock& clock) {
    const std::uint64_t f = clamp_frequency(app.selected_radio, hz);
    // Compared after the clamp: turning further at the top of the range counts as no change, so
    // neither last_user_action nor the EiBi lists are touched.
    if (f == app.frequency) return false;
    app.frequency = f;
    (vfo_b(app) ? app.frequency_b : app.frequency_a) = f;
    app.frequency_text = format_frequency_text(f);
    app.last_user_action = clock.now();
    return true;
}

void set_frequency(App& app, std::int64_t hz, platform::Clock& clock) {
    if (set_frequency_only(app, hz, clock)) refresh_eibi(app, app.frequency);
}

void tune_to(App& app, std::int64_t hz, OperatingMode mode, platform::Clock& clock) {
    set_frequency(app, hz, clock);
    // Marks the frequency as sent, so send_pending_frequency does not send it a second time. The
    // commands below go out even when the frequency was already the current one.
    app.last_sent_frequency = app.frequency;
    app.mode = mode;
    (vfo_b(app) ? app.mode_b : app.mode_a) = mode;
    app.last_user_action = clock.now();
    if (app.link_running && app.radio_answered) {
        send_command(app, RadioCommand::set_frequency(app.frequency));
        send_command(app, RadioCommand::set_mode(mode, app.filter));
        send_command(app, RadioCommand::with_switch(Tag::SetDataMode, app.is_data_mode));
    }
    refresh_eibi(app, app.frequency);
}

// Loads a whole stored setting into the active VFO and the current state. The preamp has no copy
// per VFO, so it is only set as current.
void apply_vfo_settings(App& app, std::uint64_t hz, OperatingMode mode, bool data, std::uint8_t filter,
                        std::uint8_t preamp, platform::Clock& clock) {
    // A stored frequency beyond the radio's range would go out as a wrong BCD value.
    const std::uint64_t f = clamp_unsigned(app.selected_radio, hz);
    app.frequency = f;
    // Keeps the paced send from repeating the command sent below.
    app.last_sent_frequency = f;
    if (vfo_b(app)) {
        app.frequency_b = f;
        app.mode_b = mode;
        app.filter_b = filter;
        app.is_data_mode_b = data;
    } else {
        app.frequency_a = f;
        app.mode_a = mode;
        app.filter_a = filter;
        app.is_data_mode_a = data;
    }
    app.frequency_text = format_frequency_text(f);
    app.mode = mode;
    app.is_data_mode = data;
    app.filter = filter;
    app.preamp = preamp;
    app.last_user_action = clock.now();
    if (app.link_running && app.radio_answered) {
        send_command(app, RadioCommand::set_frequency(f));
        send_command(app, RadioCommand::set_mode(mode, filter));
        send_command(app, RadioCommand::with_switch(Tag::SetDataMode, data));
        send_command(app, RadioCommand::with_value(Tag::SetPreamp, preamp));
    }
    refresh_eibi(app, f);
}

void update_rc28_leds(const App& app) {
    // Without a sender there is nothing to light. The whole LED state goes out each time, so a
    // send that fails is simply ignored.
    if (!app.led_sender) return;
    (void)app.led_sender->send(Rc28LedState{app.transmitting, false, false, app.knob_connected});
}

}  // namespace quorvan
