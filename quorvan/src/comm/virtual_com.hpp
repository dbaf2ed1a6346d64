#pragma once
// Virtual COM ports: answer outside CAT software as the radio would.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/acknowledgement.hpp"
#include "comm/link_params.hpp"
#include "comm/radio_types.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"
#include "platform/serial_port.hpp"

namespace quorvan {

std::vector<std::string> split_port_list(std::string_view text);

// nullopt on success, else "Erreur d'ouverture du port proxy virtuel {}: {}".
// The port thread is one of `connection`'s and stops with it; it keeps
// `lifetime` until it has released its port.
std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t baud_rate,
                                                   std::uint8_t civ_address,
                                                   platform::Sender<RadioCommand> command_sender,
                                                   platform::Receiver<RadioEvent> event_receiver,
                                                   Connection& connection, LinkToken lifetime,
                                                   platform::Clock& clock = platform::system_clock());

// How often a port whose far end went away is opened again by its name.
inline constexpr platform::Duration kProxyReopenInterval = std::chrono::seconds(1);

// The port thread: answers until `stop_flag` is set. When the far end goes
// away it releases a transmitter keyed through it, says so on the console and
// opens the port again by its name, at `baud_rate`, until it is back.
void run_virtual_com_proxy(platform::SerialPort port, std::uint32_t baud_rate,
                           platform::Sender<RadioCommand> command_sender,
                           platform::Receiver<RadioEvent> event_receiver, StopFlag stop_flag,
                           std::uint8_t civ_address, LinkToken lifetime,
                           platform::Clock& clock = platform::system_clock());

// What a port knows of the radio: only the radio's own reports change it
// (an acknowledged set of the port comes back as one).
struct ProxyCache {
    // Until the radio reports, VFO A answers 14,074,000 Hz, USB, filter 1, data off.
    RadioKnowledge radio{{RadioKnowledge::Vfo{14'074'000, RadioKnowledge::Mode{1, 1, false}}, RadioKnowledge::Vfo{}}, 0};
    std::array<std::optional<std::uint8_t>, 32> values{};  // by report tag: a level, raw byte or switch
    std::array<std::optional<std::uint8_t>, 0x15> meters{};  // by meter kind
};

void apply_proxy_event(ProxyCache& cache, const RadioEvent& event);

struct ProxyAnswer {
    std::vector<std::uint8_t> reply;
    std::vector<RadioCommand> commands;  // passed on to the link, in order
    bool operator==(const ProxyAnswer&) const = default;
};

// The sets a port passed on that the radio has not confirmed by a report yet.
// While some are, the port's answers from its cache wait (at most 500 ms), so
// outside software reads back what it just set.
class UnconfirmedSets {
public:
    bool holds(platform::SteadyTime now) const;
    platform::SteadyTime until() const { return until_; }
    void add(const std::vector<RadioCommand>& passed, platform::SteadyTime now);
    // A report from the link, once `cache` has taken it.
    void confirm(const RadioEvent& ev, const ProxyCache& cache);

private:
    struct Set {
        RadioCommand command;
        bool reported = false;
    };
    std::vector<Set> sets_;
    platform::SteadyTime until_{};
};

// Whether the radio is keyed through one port: the last transmit switch it
// passed on was on.
class ProxyKeying {
public:
    void passed(const std::vector<RadioCommand>& commands);
    // The release to send when the port goes away; none when it keyed nothing.
    std::optional<RadioCommand> release();

private:
    bool keyed_ = false;
};

// One frame FE FE .. FD from the outside software; nullopt when it gets no
// answer (too short, not for `civ_address`, not from the controller). A read
// is answered from the cache, or refused (FA) when the cache cannot tell; a
// set that a command carries is passed on; any other set is refused.
std::optional<ProxyAnswer> answer_proxy_frame(std::span<const std::uint8_t> frame, std::uint8_t civ_address,
                                              const ProxyCache& cache);

// Cuts every complete frame out of `buffer` with the links' scanner
// (cut_civ_frame) and answers them in order; an incomplete frame stays for the
// next read.
std::vector<ProxyAnswer> answer_proxy_buffer(std::vector<std::uint8_t>& buffer, std::uint8_t civ_address,
                                             const ProxyCache& cache);

// Starts a port thread of `params.connection` for every name of
// `params.proxy_ports`, in order, and gives the senders of their event
// channels. A port that cannot be opened is said on the console and skipped;
// sends to its channel just fail.
std::vector<platform::Sender<RadioEvent>> spawn_proxy_ports(const LinkParams& params, const LinkToken& lifetime,
                                                            platform::Clock& clock = platform::system_clock());

}  // namespace quorvan
