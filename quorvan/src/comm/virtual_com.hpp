#pragma once
// Virtual COM ports: answer outside CAT software as the radio would.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/link_params.hpp"
#include "comm/radio_types.hpp"
#include "platform/channel.hpp"
#include "platform/serial_port.hpp"

namespace quorvan {

std::vector<std::string> split_port_list(std::string_view text);

// nullopt on success, else "Erreur d'ouverture du port proxy virtuel {}: {}".
// The thread keeps `lifetime` until it has released its port.
std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t baud_rate,
                                                   std::uint8_t civ_address,
                                                   platform::Sender<RadioCommand> command_sender,
                                                   platform::Receiver<RadioEvent> event_receiver,
                                                   StopFlag stop_flag, LinkToken lifetime);

// The port thread: answers until `stop_flag` is set or the port fails.
void run_virtual_com_proxy(platform::SerialPort port, platform::Sender<RadioCommand> command_sender,
                           platform::Receiver<RadioEvent> event_receiver, StopFlag stop_flag,
                           std::uint8_t civ_address, LinkToken lifetime);

// What a port knows of the radio: only the radio's own reports change it.
struct ProxyCache {
    std::uint64_t frequency = 14'074'000;
    std::uint8_t mode = static_cast<std::uint8_t>(OperatingMode::Usb);
    std::uint8_t filter = 1;
    bool data_mode = false;
};

void apply_proxy_event(ProxyCache& cache, const RadioEvent& event);

struct ProxyAnswer {
    std::vector<std::uint8_t> reply;
    std::optional<RadioCommand> command;  // passed on to the link
    bool operator==(const ProxyAnswer&) const = default;
};

// One frame FE FE .. FD from the outside software; nullopt when it gets no
// answer (too short, not for `civ_address`, not from the controller).
std::optional<ProxyAnswer> answer_proxy_frame(std::span<const std::uint8_t> frame, std::uint8_t civ_address,
                                              const ProxyCache& cache);

// Cuts every complete frame out of `buffer` and answers them in order; an
// incomplete frame stays for the next read, garbage is bounded.
std::vector<ProxyAnswer> answer_proxy_buffer(std::vector<std::uint8_t>& buffer, std::uint8_t civ_address,
                                             const ProxyCache& cache);

// Starts a port thread for every name of `params.proxy_ports`, in order, and
// gives the senders of their event channels. A port that cannot be opened is
// skipped without a word; sends to its channel just fail.
std::vector<platform::Sender<RadioEvent>> spawn_proxy_ports(const LinkParams& params, const LinkToken& lifetime);

}  // namespace quorvan
