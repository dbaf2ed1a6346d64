#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/link_params.hpp"
#include "comm_network/allow_list.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// A client copy reads the radio at least every 1.5 s: one from which nothing
// came this long is gone, and is ended as a closed one is.
inline constexpr platform::Duration kBridgeClientSilence = std::chrono::seconds(5);

// Lends the radio's serial port to one TCP client at a time; returns once
// `stop_flag` is set and everything is released. Peers outside
// `allowed_clients` (see parse_allow_list) are closed as soon as they connect.
// However a client connection ends, the radio at `civ_address` is unkeyed
// before its port is released. A client silent for kBridgeClientSilence is
// ended too. `stop_notice`, when not -1, is a descriptor
// that becomes readable once `stop_flag` is set (Connection::stop_notice):
// the listener then sleeps until a client or the stop instead of looking
// every 100 ms.
void run_tcp_serial_bridge(std::string endpoint, StopFlag stop_flag, std::uint32_t baud_rate,
                           std::uint16_t tcp_port, std::uint8_t civ_address, LinkToken lifetime,
                           std::string allowed_clients = std::string(kDefaultAllowedClients),
                           platform::Clock& clock = platform::system_clock(), int stop_notice = -1);

// The local interface's address, computed once per process.
std::string local_ip_address();

// The address of the interface the system would use to reach `target_ip`
// (numeric IPv4 or IPv6); "127.0.0.1" when there is none. Nothing is sent.
std::string local_ip_address_towards(const std::string& target_ip, std::uint16_t target_port);

// "a.b.c.d:port" or "[v6]:port".
std::string socket_address_text(const struct sockaddr* address);

}  // namespace quorvan
