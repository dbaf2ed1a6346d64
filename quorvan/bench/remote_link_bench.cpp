// Virtual-port answering cost and the bridge's round trip on loopback.
#include <benchmark/benchmark.h>

#include <atomic>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "comm/virtual_com.hpp"
#include "comm_network/tcp_serial_bridge.hpp"
#include "platform/pty.hpp"

namespace {

using namespace quorvan;

// Binding to port 0 makes the kernel pick a free port, which getsockname then reads back. The
// socket is closed again, so nothing reserves the number: use it soon.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // In and out: the room given, then the size filled in.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Retries while the bridge is still coming up, 500 times 10 ms apart, so about 5 s, then gives -1.
// The caller closes the descriptor.
int connect_to(std::uint16_t port) {
    for (int tries = 0; tries < 500; ++tries) {
        // A new socket for each try, as one whose connect failed cannot be relied on for another.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Without this, Nagle's algorithm may hold back a small frame until earlier data is
            // acknowledged, and the round trip would measure that wait.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The `!` quiets the compiler's unused-result warning, which a plain cast to void does not in GCC.
void put(int fd, const std::vector<std::uint8_t>& bytes) { (void)!::write(fd, bytes.data(), bytes.size()); }

// Blocks until `n` bytes have come (the descriptors here never fail mid-run).
void take(int fd, std::size_t n) {
    std::uint8_t buf[64];
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        // Five seconds of silence end the call early, so a lost frame cannot hang the run.
        if (::poll(&p, 1, 5000) <= 0) return;
        // Asks for no more than is still due, so bytes of a following frame stay in the
        // descriptor.
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n));
        if (got > 0) n -= static_cast<std::size_t>(got);
    }
}

// What CAT software sends at open and while it follows the radio.
std::vector<std::uint8_t> cat_traffic() {
    const std::vector<std::vector<std::uint8_t>> frames = {
        {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
        {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x00, 0xFD},
        {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x00, 0xFD},
        {0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x03, 0xFD},
        {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD},
        {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD},
    };
    // Joined without gaps, 46 bytes in six frames, so one call has to split them.
    std::vector<std::uint8_t> out;
    for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

void BM_AnswerProxyBuffer(benchmark::State& state) {
    const auto traffic = cat_traffic();
    const ProxyCache cache;
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        // Filled afresh so that each call gets the same input, whatever the last one left; the
        // storage is reused after the first round.
        buffer.assign(traffic.begin(), traffic.end());
        benchmark::DoNotOptimize(answer_proxy_buffer(buffer, 0x94, cache));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * traffic.size()));
}
BENCHMARK(BM_AnswerProxyBuffer);

// One 6-byte frame client -> bridge -> radio pty, answered back at once.
void BM_BridgeRoundTrip(benchmark::State& state) {
    platform::PtyPair radio = platform::open_pty_pair();
    const std::uint16_t port = free_port();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // A thread gets no default arguments, so all are spelled out, and the clock needs std::ref
    // because std::thread copies what it is given.
    std::thread bridge(run_tcp_serial_bridge, radio.slave_name, stop, 115200u, port, std::uint8_t{0x94},
                       std::make_shared<LinkLifetime>(), std::string(kDefaultAllowedClients),
                       std::ref(platform::system_clock()), -1);
    const int client = connect_to(port);
    const std::vector<std::uint8_t> ask{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    const std::vector<std::uint8_t> reply{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    // Let the bridge open the port first.
    put(client, ask);
    // Once the frame is out at the radio's end, the whole path is up and its opening stays
    // untimed.
    take(radio.master_fd, ask.size());
    for (auto _ : state) {
        put(client, ask);
        // The reply waits for the whole request, so each iteration is one full trip each way.
        take(radio.master_fd, ask.size());
        put(radio.master_fd, reply);
        take(client, reply.size());
    }
    stop->store(true);
    bridge.join();
    ::close(client);
}
// Real time, as this thread mostly sleeps in poll while the bridge's thread works; its own CPU
// time would miss that.
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
