// A frequency read by outside software, through a virtual port of a running
// local link (answered from the port's copy of the radio's reports) and
// straight on a simulated IC-7300, side by side in one run:
//   rigctl:    Hamlib's rigctl `f`, one read of each kind per iteration;
//   raw frame: FE FE 94 E0 03 FD written to the port and its 11-byte answer.
// Medians in microseconds and the port/direct ratio are the counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/serial_link.hpp"
#include "platform/serial_port.hpp"
#include "poll_until.hpp"

// The simulated radio and the null modem of the tests, built into this program.
#include "../tests/support/null_modem.cpp"
#include "../tests/support/sim_radio.cpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// rigctl reading its commands from standard input.
struct Rigctl {
    testsupport::PipedChild child;
    std::string pending;
    explicit Rigctl(const std::string& port)
        : child(testsupport::start_piped({"rigctl", "-m", "3073", "-s", "115200", "-r", port, "-C", "cache_timeout=0"},
                                         true)) {}
    ~Rigctl() { testsupport::end_piped(child, SIGTERM); }

    // One `f`, timed from the command to the line with the frequency; 0 when none came.
    double read_frequency_us() {
        const auto start = Clock::now();
        if (::write(child.in, "f\n", 2) != 2) return 0;
        while (Clock::now() - start < 5s) {
            const auto nl = pending.find('\n');
            if (nl != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                // rigctl may put its prompt in front of the value.
                const auto digits = line.find_first_of("0123456789");
                if (digits != std::string::npos && line.find_first_not_of("0123456789", digits) == std::string::npos)
                    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                continue;
            }
            pollfd p{child.out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(child.out, buf, sizeof buf);
            if (n <= 0) return 0;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        return 0;
    }
};

// The simulated radio on a local link with one virtual port, polled and reported.
struct LocalLinkWithPort {
    sim::SimRadio radio{{.frequency = 7'074'000}};
    testsupport::NullModem modem;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::thread link;
    bool ready = false;

    LocalLinkWithPort() {
        auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
        auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
        LinkParams p;
        p.command_receiver = std::move(cmd_rx);
        p.event_sender = std::move(ev_tx);
        p.proxy_command_sender = cmd_tx;
        p.endpoint = radio.port_path();
        p.proxy_ports = modem.ours;
        p.stop_flag = stop;
        p.lifetime = std::make_shared<LinkLifetime>();
        link = std::thread([p = std::move(p)]() mutable { run_serial_link(std::move(p)); });
        RadioEvent e;
        ready = testsupport::poll_until(10s,
            [&] {
                while (ev_rx.try_recv(e) == platform::RecvStatus::Value)
                    if (e.tag == RadioEvent::Tag::Frequency) return true;
                return false;
            }, 5ms);
        std::this_thread::sleep_for(100ms);
    }
    ~LocalLinkWithPort() {
        stop->store(true);
        link.join();
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(benchmark::State& state, const std::vector<double>& port, const std::vector<double>& direct) {
    const double p = median(port), d = median(direct);
    state.counters["port_median_us"] = p;
    state.counters["direct_median_us"] = d;
    state.counters["port_to_direct"] = d > 0 ? p / d : 0;
    state.counters["port_max_us"] = port.empty() ? 0 : *std::max_element(port.begin(), port.end());
}

void BM_RigctlFrequencyRead(benchmark::State& state) {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    LocalLinkWithPort local;
    sim::SimRadio direct_radio{{.frequency = 7'074'000}};
    if (!local.ready) {
        state.SkipWithError("the link did not come up");
        return;
    }
    Rigctl through_port(local.modem.theirs);
    Rigctl direct(direct_radio.port_path());
    // rigctl opens its rig first; the first reads also take that.
    (void)through_port.read_frequency_us();
    (void)direct.read_frequency_us();
    std::vector<double> port_us, direct_us;
    for (auto _ : state) {
        const double a = through_port.read_frequency_us();
        const double b = direct.read_frequency_us();
        if (a <= 0 || b <= 0) {
            state.SkipWithError("rigctl gave no frequency");
            return;
        }
        port_us.push_back(a);
        direct_us.push_back(b);
    }
    report(state, port_us, direct_us);
}
BENCHMARK(BM_RigctlFrequencyRead)->Iterations(100)->Unit(benchmark::kMillisecond);

// The port's own answer, without rigctl's share.
double raw_read_us(platform::SerialPort& port) {
    static const std::uint8_t ask[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    std::uint8_t buf[64];
    const auto start = Clock::now();
    if (!port.write(ask)) return 0;
    std::size_t got = 0;
    while (got < 11 && Clock::now() - start < 2s) {
        const auto r = port.read(buf, 100);
        if (r.status == platform::ReadStatus::Error) return 0;
        if (r.status == platform::ReadStatus::Data) got += r.count;
    }
    return got >= 11 ? std::chrono::duration<double, std::micro>(Clock::now() - start).count() : 0;
}

void BM_RawFrequencyRead(benchmark::State& state) {
    LocalLinkWithPort local;
    sim::SimRadio direct_radio{{.frequency = 7'074'000}};
    auto through_port = platform::SerialPort::open(local.modem.theirs, 115200);
    auto direct = platform::SerialPort::open(direct_radio.port_path(), 115200);
    if (!local.ready || !through_port || !direct) {
        state.SkipWithError("no link or no port");
        return;
    }
    std::vector<double> port_us, direct_us;
    for (auto _ : state) {
        const double a = raw_read_us(*through_port);
        const double b = raw_read_us(*direct);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("no answer");
            return;
        }
        port_us.push_back(a);
        direct_us.push_back(b);
    }
    report(state, port_us, direct_us);
}
BENCHMARK(BM_RawFrequencyRead)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
