#pragma once
// Loopback sockets and raw descriptors for the network and port tests.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A TCP port nobody listens on right now (bound once to port 0 and released).
std::uint16_t free_tcp_port();

// Connected, blocking TCP socket to 127.0.0.1:port, retried until `deadline`; -1 on failure.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds deadline = std::chrono::seconds(5));

// Writes every byte, waiting for room; false on failure.
bool write_all_fd(int fd, const std::vector<std::uint8_t>& bytes);

// Reads until `count` bytes arrived or `deadline` passed.
std::vector<std::uint8_t> read_fd_for(int fd, std::size_t count, std::chrono::milliseconds deadline);

// Everything that arrives within `window`.
std::vector<std::uint8_t> drain_fd_for(int fd, std::chrono::milliseconds window);

// True once the peer closed (read gives 0 or an error) within `deadline`.
bool peer_closed_within(int fd, std::chrono::milliseconds deadline);

void close_fd(int fd);

}  // namespace testsupport
