#pragma once
#include <cstdint>
#include <string>

#include "comm/link_params.hpp"

namespace quorvan {

// Lends the radio's serial port to one TCP client at a time; returns once
// `stop_flag` is set and everything is released.
void run_tcp_serial_bridge(std::string endpoint, StopFlag stop_flag, std::uint32_t baud_rate,
                           std::uint16_t tcp_port, LinkToken lifetime);

// The local interface's address, computed once per process.
std::string local_ip_address();

}  // namespace quorvan
