#pragma once
// Starting and ending the radio link, and the frequency operations of the App.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comm/link_params.hpp"
#include "comm/radio_types.hpp"
#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// The bodies of the link threads; tests put fakes in their place.
struct LinkLaunch {
    std::function<void(LinkParams)> serial;      // local mode
    std::function<void(LinkParams)> tcp_client;  // client mode
    std::function<void(LinkParams)> server;      // server mode
};
const LinkLaunch& default_link_launch();

// How long the new link thread waits for the previous connection's threads
// before it tells the console why the radio does not answer yet.
inline constexpr platform::Duration kPreviousLinkWait = std::chrono::seconds(4);

// Asks the running connection to stop, makes the channels, stop flag and
// owner of a new one and starts its link thread, which first waits for the
// previous connection's threads to end. Never waits itself and never fails
// (the result is always empty).
std::optional<std::string> connect(App& app, const RepaintHandle& repaint,
                                   platform::Clock& clock = platform::system_clock(),
                                   const LinkLaunch& launch = default_link_launch());

// Unkeys the radio when transmitting, asks the link to end and drops the
// connection's channels. Never waits.
void disconnect(App& app, platform::Clock& clock = platform::system_clock());

// True while a thread of a connection that connect started for `app` still
// runs (the previous connections' included, as the last one waits for them).
bool link_threads_alive(const App& app);

// Puts a command on command_channel; false when it was dropped.
bool send_command(App& app, const RadioCommand& cmd);

// The frequency brought into [30 000 Hz, top of the model].
std::uint64_t clamp_frequency(RadioModel model, std::int64_t hz);

// frequency + steps x step, saturating at the ends of the signed 64-bit range
// (set_frequency then brings it within the radio's): the knob drag and the
// RC-28 tune through it.
std::int64_t knob_target(std::uint64_t frequency, std::int64_t steps, std::uint64_t step);

void set_frequency(App& app, std::int64_t hz, platform::Clock& clock = platform::system_clock());
// set_frequency without the EiBi look-up, for a caller that puts the set on the
// wire first and then calls refresh_eibi; true when the frequency changed.
bool set_frequency_only(App& app, std::int64_t hz, platform::Clock& clock);
// The EiBi search and nearby lists for `hz`.
void refresh_eibi(App& app, std::uint64_t hz);
void tune_to(App& app, std::int64_t hz, OperatingMode mode, platform::Clock& clock = platform::system_clock());
void apply_vfo_settings(App& app, std::uint64_t hz, OperatingMode mode, bool data, std::uint8_t filter,
                        std::uint8_t preamp, platform::Clock& clock = platform::system_clock());
void update_rc28_leds(const App& app);

// proxy_port_name without surrounding white space; absent when nothing is left.
std::optional<std::string> trimmed_proxy_ports(const std::string& text);

}  // namespace quorvan
