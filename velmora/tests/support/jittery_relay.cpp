#include "jittery_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace velmora::loopback {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int bound_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback_address(0);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// One direction of the path: its own draws, so what one way carries never
// shifts the other's losses and delays.
struct Way {
    Way(const PathShape& shape, std::uint32_t seed)
        : random(seed),
          delay_us(shape.delay.count() - shape.jitter.count(), shape.delay.count() + shape.jitter.count()),
          lose(shape.loss) {}
    std::mt19937 random;
    std::uniform_int_distribution<long> delay_us;
    std::bernoulli_distribution lose;
    Clock::time_point latest_due{};
};

struct Pending {
    int fd;
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

JitteryRelay::JitteryRelay(const PathShape& shape, std::uint16_t server_port)
    : shape_(shape), server_port_(server_port) {
    std::uint16_t unused = 0;
    client_fd_ = bound_socket(client_port_);
    server_fd_ = bound_socket(unused);
    if (ok()) thread_ = std::thread([this] { run(); });
}

JitteryRelay::~JitteryRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_fd_ >= 0) ::close(client_fd_);
    if (server_fd_ >= 0) ::close(server_fd_);
}

JitteryRelay::Counts JitteryRelay::counts() const { return {forwarded_.load(), lost_.load(), overtaking_.load()}; }

void JitteryRelay::run() {
    // netem runs in the kernel, where no busy process delays a datagram: the
    // relay asks for real-time scheduling (as the sound server's sinks have),
    // else the highest normal priority, so the path's timing is the shape's.
    const sched_param realtime{1};
    if (::pthread_setschedparam(::pthread_self(), SCHED_RR, &realtime) != 0) ::setpriority(PRIO_PROCESS, 0, -20);
    Way to_server(shape_, shape_.seed), to_client(shape_, shape_.seed + 1);
    const sockaddr_in server = loopback_address(server_port_);
    std::optional<sockaddr_in> client;  // learned from its first datagram
    std::multimap<Clock::time_point, Pending> due;
    std::vector<std::uint8_t> buffer(65536);

    const auto take_in = [&](int from_fd) {
        for (;;) {
            sockaddr_in sender{};
            socklen_t len = sizeof sender;
            const ssize_t n = ::recvfrom(from_fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sender), &len);
            if (n < 0) return;
            const bool upstream = from_fd == client_fd_;
            if (upstream) client = sender;
            if (!upstream && !client) continue;
            Way& way = upstream ? to_server : to_client;
            // Both draws for every datagram, so a loss does not shift the delays after it.
            const bool lost = way.lose(way.random);
            const auto at = Clock::now() + std::chrono::microseconds(way.delay_us(way.random));
            if (lost) {
                ++lost_;
                continue;
            }
            if (at < way.latest_due) ++overtaking_;
            way.latest_due = std::max(way.latest_due, at);
            due.emplace(at, Pending{upstream ? server_fd_ : client_fd_, upstream ? server : *client,
                                    std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
        }
    };

    while (!stop_.load()) {
        const auto now = Clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            const Pending& p = due.begin()->second;
            ::sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            ++forwarded_;
            due.erase(due.begin());
        }
        // Woken by a datagram, the next one due, or at the latest in 10 ms to see a stop.
        auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(10));
        if (!due.empty()) wait = std::min(wait, std::chrono::nanoseconds(due.begin()->first - now));
        const timespec timeout{0, static_cast<long>(std::max<std::int64_t>(wait.count(), 0))};
        pollfd fds[2] = {{client_fd_, POLLIN, 0}, {server_fd_, POLLIN, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) <= 0) continue;
        if (fds[0].revents & POLLIN) take_in(client_fd_);
        if (fds[1].revents & POLLIN) take_in(server_fd_);
    }
}

}  // namespace velmora::loopback
