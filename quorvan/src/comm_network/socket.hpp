#pragma once
// What the client link and the bridge share about their TCP streams.
#include <cstdint>
#include <span>
#include <string>

namespace quorvan {

// An owned descriptor, closed when it goes.
struct Socket {
    int fd = -1;
    explicit Socket(int f = -1) : fd(f) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }
    void close();
};

// TCP keep-alive with a user time-out: a peer that vanished (its machine
// off, the path cut) is found within about ten seconds even while nothing is
// sent. Failures are ignored: the stream then works without it.
void set_dead_peer_detection(int fd);

// Every byte or a failure, on a non-blocking stream: a full send buffer counts
// as a failure, so a stalled peer cannot hold the other side's bytes back. On
// failure `error` gets the system's text.
bool send_all(int fd, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace quorvan
