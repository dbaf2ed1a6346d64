#include "comm_network/tcp_serial_bridge.hpp"

#include <chrono>
#include <thread>

namespace quorvan {

void run_tcp_serial_bridge(std::string, StopFlag stop_flag, std::uint32_t, std::uint16_t, LinkToken) {
    while (!stop_requested(stop_flag)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string local_ip_address() { return "127.0.0.1"; }

}  // namespace quorvan
