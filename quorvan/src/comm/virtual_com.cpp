#include "comm/virtual_com.hpp"

namespace quorvan {

std::vector<std::string> split_port_list(std::string_view) { return {}; }

std::optional<std::string> spawn_proxy_port_thread(const std::string& port_name, std::uint32_t, std::uint8_t,
                                                   platform::Sender<RadioCommand>, platform::Receiver<RadioEvent>,
                                                   StopFlag, LinkToken) {
    return "Erreur d'ouverture du port proxy virtuel " + port_name + ": not available";
}

}  // namespace quorvan
