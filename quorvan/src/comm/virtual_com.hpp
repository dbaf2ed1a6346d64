#pragma once
// Virtual COM ports: answer outside CAT software as the radio would.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/link_params.hpp"
#include "comm/radio_types.hpp"
#include "platform/channel.hpp"

namespace quorvan {

std::vector<std::string> split_port_list(std::string_view text);

// nullopt on success, else "Erreur d'ouverture du port proxy virtuel {}: {}".
// The thread keeps `lifetime` until it has released its port.
std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t baud_rate,
                                                   std::uint8_t civ_address,
                                                   platform::Sender<RadioCommand> command_sender,
                                                   platform::Receiver<RadioEvent> event_receiver,
                                                   StopFlag stop_flag, LinkToken lifetime);

}  // namespace quorvan
