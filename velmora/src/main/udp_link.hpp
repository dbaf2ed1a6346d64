#pragma once
// The network side of one streaming run: a bound UDP socket and three tasks
// (receive, send, keep-alive) on the node's asynchronous runtime.
#include "runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bounded_channel.hpp"
#include "platform/clock.hpp"
#include "voice_audio.hpp"
#include "voip_config.hpp"

namespace velmora {

using udp = asio::ip::udp;

inline constexpr auto KEEPALIVE_INTERVAL = std::chrono::milliseconds(500);

// A decimal port 0..65535 (0: the system picks one); nothing else.
std::optional<std::uint16_t> parse_port(std::string_view text);
// "ip:port" as an IPv4 literal, no name lookup.
std::optional<udp::endpoint> parse_peer(std::string_view ip, std::string_view port);

// IPv4 networks, "a.b.c.d/n" or a lone address, separated by ";"; blanks
// around a piece are ignored and a piece that is neither is skipped.
struct PeerNetworks {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // network, mask
    bool allows(const asio::ip::address_v4& address) const;
};
PeerNetworks parse_peer_networks(std::string_view text);

// A learned peer keeps its place this long after its last datagram.
inline constexpr auto PEER_HOLD = std::chrono::seconds(5);

// Who the receive task takes datagrams from. A Client that knows its server
// takes them from that address and port alone. Otherwise the first sender from
// an allowed network becomes the peer, and another one can take its place only
// once the peer has been silent for PEER_HOLD: one spoofed datagram must not
// turn the radio's audio to a stranger.
class PeerGate {
public:
    PeerGate(std::optional<udp::endpoint> server, PeerNetworks allowed)
        : server_(std::move(server)), allowed_(std::move(allowed)) {}
    bool admit(const udp::endpoint& from, platform::SteadyTime now);

private:
    std::optional<udp::endpoint> server_;
    PeerNetworks allowed_;
    std::optional<udp::endpoint> learned_;
    platform::SteadyTime last_heard_{};
};

// What START copies for the streaming run.
struct LinkSettings {
    std::string local_port;
    std::string remote_ip;
    std::string remote_port;
    bool is_client = false;
    std::string allowed_peers = DEFAULT_ALLOWED_PEERS;
};

struct LinkFlags {
    std::shared_ptr<std::atomic<bool>> streaming;
    std::shared_ptr<std::atomic<bool>> peer_heard;
};

// Shared by the three tasks of one streaming run.
struct LinkRun {
    LinkRun(Runtime& rt, udp::socket&& sock, LinkFlags f, platform::BoundedReceiver<VoiceFrame> rx,
            std::shared_ptr<FrameQueue> q, PeerGate g, platform::Clock& c);

    bool running() const {
        return !stop_requested.load(std::memory_order_acquire) && flags.streaming->load(std::memory_order_acquire);
    }
    std::optional<udp::endpoint> peer() {
        std::lock_guard lock(peer_mutex);
        return peer_addr;
    }
    void set_peer(const udp::endpoint& e) {
        std::lock_guard lock(peer_mutex);
        peer_addr = e;
    }
    void task_ended();

    asio::strand<Runtime::executor_type> strand;  // every socket and timer operation runs here
    udp::socket socket;
    asio::steady_timer keepalive_timer;
    LinkFlags flags;
    platform::BoundedReceiver<VoiceFrame> frames;
    std::shared_ptr<FrameQueue> playback;  // the receive task puts frames in
    PeerGate gate;  // the receive task's alone
    platform::Clock& clock;
    std::atomic<bool> stop_requested{false};

    std::mutex peer_mutex;
    std::optional<udp::endpoint> peer_addr;

    std::mutex done_mutex;
    std::condition_variable done_cv;
    int live_tasks = 3;
    std::atomic<std::uint64_t> audio_sent{0};  // for tests and diagnostics

    // The send task's blocking wait for a frame runs on a thread of its own,
    // so the runtime's thread goes on receiving meanwhile. Last, so it is
    // joined before the channel it waits on goes.
    asio::thread_pool frame_waiter{1};
};

// Binds on all IPv4 interfaces. On failure returns nullopt and a French status text.
std::optional<udp::socket> open_link_socket(Runtime& rt, std::string_view local_port, std::string& error);

// Sets the initial peer and starts the three tasks; returns the run's handle at once.
std::shared_ptr<LinkRun> run_udp_link(Runtime& rt, udp::socket&& socket, const LinkSettings& settings,
                                      LinkFlags flags, platform::BoundedReceiver<VoiceFrame> frames,
                                      std::shared_ptr<FrameQueue> playback,
                                      platform::Clock& clock = platform::system_clock());

// Ends every wait of the run; the caller then waits for the tasks with `wait_link_ended`.
void request_link_stop(const std::shared_ptr<LinkRun>& run);
// True once all three tasks have ended and the socket is closed.
bool wait_link_ended(const std::shared_ptr<LinkRun>& run, std::chrono::milliseconds bound);

asio::awaitable<void> run_receive_task(std::shared_ptr<LinkRun> run);
asio::awaitable<void> run_send_task(std::shared_ptr<LinkRun> run);
asio::awaitable<void> run_keepalive_task(std::shared_ptr<LinkRun> run);

}  // namespace velmora
