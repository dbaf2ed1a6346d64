// How often the link threads wake while the radio is polled but quiet: the
// kernel's count of the thread's voluntary context switches (each one a sleep
// that ended) over a span on the real clock. The serial engine runs on the
// simulated IC-7300; the remote chain is the client engine and the server's
// TCP-serial bridge in between. QUORVAN_WAKEUP_SPAN_S sets the span (10 s).
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "comm/connection.hpp"
#include "comm/serial_link.hpp"
#include "comm_network/tcp_client_link.hpp"
#include "comm_network/tcp_serial_bridge.hpp"
#include "platform/console.hpp"

// The simulated radio and loopback helpers of the tests, built into this program.
#include "../tests/support/loopback.cpp"
#include "../tests/support/sim_radio.cpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;

// The kernel's status file is read word by word, and the whole word is compared, so
// "nonvoluntary_ctxt_switches:" does not match. Gives -1 when the thread has no status file (it
// has ended) or the line is not there.
long voluntary_switches(long tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            status >> value;
            break;
        }
    }
    return value;
}

// Unset gives 10 s. A text that is no number reads as 0 and is raised to 1, so the rates are not
// divided by an empty span.
std::chrono::seconds span() {
    const char* s = std::getenv("QUORVAN_WAKEUP_SPAN_S");
    return std::chrono::seconds(s ? std::max(1, std::atoi(s)) : 10);
}

// A thread that notes its kernel id before it runs `body`.
struct CountedThread {
    // 0 until the thread has started; BM_IdleBridgeWakeups waits on that before it reads any
    // count.
    std::atomic<long> tid{0};
    std::thread thread;
    template <class F>
    explicit CountedThread(F body) {
        // Started in the constructor's body, after both members exist, since the new thread writes
        // `tid` through `this`. The object must stay where it is while the thread runs.
        thread = std::thread([this, body = std::move(body)]() mutable {
            tid = static_cast<long>(::syscall(SYS_gettid));
            body();
        });
    }
    ~CountedThread() {
        // Some benchmarks join by themselves first. The others rely on this, so the body must have
        // been told to stop before the scope ends, or the join waits for good.
        if (thread.joinable()) thread.join();
    }
};

// The benchmark's end of a link: it keeps a command sender, the event receiver and the stop flag,
// while `params` is moved into the engine's thread.
struct Link {
    platform::Sender<RadioCommand> commands;
    platform::Receiver<RadioEvent> events;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    LinkParams params;
    Link() {
        auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
        auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
        // A copy, as `cmd_tx` is used again below: the proxy's sender feeds the same command
        // channel.
        commands = cmd_tx;
        events = std::move(ev_rx);
        params.command_receiver = std::move(cmd_rx);
        params.event_sender = std::move(ev_tx);
        params.proxy_command_sender = cmd_tx;
        // Shares the flag itself, so end() still reaches the engine after `params` has been moved
        // away.
        params.stop_flag = stop;
        params.civ_address = 0x94;
        params.lifetime = std::make_shared<LinkLifetime>();
    }
    // Asks in both ways, by command and by flag, and does not wait; the join is the caller's.
    void end() {
        commands.send(RadioCommand{RadioCommand::Tag::Shutdown});
        stop->store(true);
    }
};

// Drops the program's console text, which would mix with the benchmark's report. The result of the
// swap is let go, so the console stays quiet for the benchmarks that follow.
void quiet_console() {
    (void)platform::swap_console_sink([](platform::ConsoleStream, std::string_view) {});
}

// Wake-ups a second of each thread over the span, once the link polls.
template <class Threads>
void count(benchmark::State& state, const sim::SimRadio& radio, Threads& threads,
           const std::vector<const char*>& names) {
    // More than five 0x15 polls show that the link is past its opening; without them in 10 s the
    // run is reported as an error, not as a low rate.
    if (!sim::SimRadio::wait_until([&] { return radio.count_with_body({0x15}) > 5; }, 10s)) {
        state.SkipWithError("the link did not poll the radio");
        return;
    }
    // One more second keeps the wake-ups of the start out of the count.
    std::this_thread::sleep_for(1s);
    std::vector<long> before;
    for (auto* t : threads) before.push_back(voluntary_switches(t->tid));
    // The radio's frames are counted over the same span, to set the wake-ups against the traffic
    // that caused them.
    const std::size_t polls_before = radio.frames().size();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) std::this_thread::sleep_for(span());
    // Divides by the time that really passed, since a sleep may run over: 130 switches in 10.0 s
    // give 13 a second.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // `threads`, `before` and `names` go by the same index, so the caller lists names in the order
    // of its threads.
    for (std::size_t i = 0; i < threads.size(); ++i)
        state.counters[std::string(names[i]) + "_wakeups_per_s"] =
            static_cast<double>(voluntary_switches(threads[i]->tid) - before[i]) / seconds;
    state.counters["radio_frames_per_s"] = static_cast<double>(radio.frames().size() - polls_before) / seconds;
}

void BM_SerialLinkWakeups(benchmark::State& state) {
    quiet_console();
    sim::SimRadio radio;
    Link link;
    // Must be set before the next line moves `params` into the thread.
    link.params.endpoint = radio.port_path();
    CountedThread engine([p = std::move(link.params)]() mutable { run_serial_link(std::move(p)); });
    std::vector<CountedThread*> threads{&engine};
    count(state, radio, threads, {"serial_link"});
    // Before the scope ends, as the engine's destructor joins its thread.
    link.end();
}

void BM_RemoteLinkWakeups(benchmark::State& state) {
    quiet_console();
    sim::SimRadio radio;
    const std::uint16_t port = testsupport::free_tcp_port();
    StopFlag server_stop = std::make_shared<std::atomic<bool>>(false);
    // Captures by reference, so the radio, the flag and the port are declared first and outlive
    // the thread.
    CountedThread bridge([&] {
        run_tcp_serial_bridge(radio.port_path(), server_stop, 115200, port, 0x94,
                              std::make_shared<LinkLifetime>(), "127.0.0.1");
    });
    // The client engine starts only once the bridge accepts connections, so its own retries do not
    // enter the count. If no probe gets through, count() reports the missing polls.
    for (int tries = 0; tries < 200; ++tries) {
        const int probe = testsupport::connect_loopback(port, 50ms);
        if (probe >= 0) {
            testsupport::close_fd(probe);
            break;
        }
    }
    Link link;
    link.params.endpoint = "127.0.0.1";
    link.params.tcp_port = port;
    CountedThread client([p = std::move(link.params)]() mutable { run_tcp_client_link(std::move(p)); });
    std::vector<CountedThread*> threads{&client, &bridge};
    count(state, radio, threads, {"tcp_client", "bridge"});
    link.end();
    // The client ends while its server still runs; only then is the bridge stopped, and its
    // destructor joins it.
    client.thread.join();
    server_stop->store(true);
}

// The server waiting for its first client, with the connection's stop
// notice (argument 1, as connect runs it) or looking at the flag alone (0).
void BM_IdleBridgeWakeups(benchmark::State& state) {
    quiet_console();
    sim::SimRadio radio;
    Connection connection;
    // -1 stands for no notice descriptor.
    const int notice = state.range(0) ? connection.stop_notice() : -1;
    CountedThread bridge([&] {
        run_tcp_serial_bridge(radio.port_path(), connection.stop_flag(), 115200, testsupport::free_tcp_port(), 0x94,
                              std::make_shared<LinkLifetime>(), "127.0.0.1", platform::system_clock(), notice);
    });
    while (bridge.tid == 0) std::this_thread::sleep_for(1ms);
    // Lets the bridge get from its start to waiting for a client.
    std::this_thread::sleep_for(1s);
    const long before = voluntary_switches(bridge.tid);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) std::this_thread::sleep_for(span());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["bridge_wakeups_per_s"] = static_cast<double>(voluntary_switches(bridge.tid) - before) / seconds;
    // Timed until the thread has ended, so `stop_ms` covers both noticing the request and closing
    // down.
    const auto stop0 = std::chrono::steady_clock::now();
    connection.request_stop();
    bridge.thread.join();
    state.counters["stop_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop0).count();
}

// One iteration is one whole span; left to itself the library would choose the number of spans.
BENCHMARK(BM_SerialLinkWakeups)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleBridgeWakeups)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemoteLinkWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
