#pragma once
// A network path of the test's own between two UDP peers on 127.0.0.1, in
// place of netem: each datagram is held for a delay drawn uniformly from
// delay ± jitter and a few are lost, all from a seed, so datagrams overtake
// and bunch as on an internet path. One relay stands between a client and
// its server: the client sends to `client_port()`, the server sees the relay
// as its peer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace velmora::loopback {

struct PathShape {
    std::chrono::microseconds delay{40000};
    std::chrono::microseconds jitter{20000};
    double loss = 0.01;
    std::uint32_t seed = 1;
};

class JitteryRelay {
public:
    // Binds both of its sockets; `ok()` says whether they are up.
    JitteryRelay(const PathShape& shape, std::uint16_t server_port);
    ~JitteryRelay();
    JitteryRelay(const JitteryRelay&) = delete;
    JitteryRelay& operator=(const JitteryRelay&) = delete;

    bool ok() const { return client_fd_ >= 0 && server_fd_ >= 0; }
    std::uint16_t client_port() const { return client_port_; }

    struct Counts {
        std::uint64_t forwarded = 0;
        std::uint64_t lost = 0;
        std::uint64_t overtaking = 0;  // sent before one that came in earlier the same way
    };
    Counts counts() const;

private:
    void run();

    PathShape shape_;
    std::uint16_t server_port_;
    int client_fd_ = -1, server_fd_ = -1;
    std::uint16_t client_port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> forwarded_{0}, lost_{0}, overtaking_{0};
    std::thread thread_;  // last: started once everything above is set
};

}  // namespace velmora::loopback
