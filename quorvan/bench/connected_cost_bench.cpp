// What the real program costs while linked, as a user runs it: the quorvan
// built beside this bench is started on the display (Xvfb and Mesa's
// software renderer in CI), linked by a click on its link button to the
// simulated IC-7300 on a pty, whose S-meter moves 12 times a second as a real
// one does under its polls. Cases:
//   started:         the program started and not linked, CPU over 30 s;
//   scope_off:       the VFO, metering and bands windows, CPU over 30 s;
//   scope_streaming: the same and the scope window, 10 sweeps a second;
//   wheel_to_wire:   20 wheel notches over the VFO panel, each from its
//                    pointer event (XTest) to its SetFrequency frame on the pty
//                    (the radio's reader runs ahead of ordinary threads, so
//                    that what the program draws after its write is not
//                    counted as the frame's time to the wire).
// Counters: cpu_pct (the program's threads), x_cpu_pct (the X server, when
// QUORVAN_X_PID names it), sweeps_sent; wheel_median_ms, wheel_max_ms.
// The peers wfview and flrig (when installed) run the same cases, each on a
// radio of its own: started with no radio at its port, linked with no sweeps,
// linked with the sweeps (wfview turns the radio's scope output on itself),
// and flrig's wheel over its frequency display. The load average is printed
// before each figure (other work on the machine). QUORVAN_COUNTED_S shortens
// the 30 s counted.
// scripts/connected_cost.sh starts the X server and runs it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "database/memories.hpp"
#include "database/settings_store.hpp"

// The simulated radio of the tests, built into this program.
#include "../tests/support/sim_radio.cpp"

// Last: Xlib's macros (Status, True) would rename what the others declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quorvan;
using namespace std::chrono_literals;

enum class Case { Started, ScopeOff, ScopeStreaming, Wheel };
enum class Program { Quorvan, Wfview, Flrig };

constexpr auto kWarmUp = 3s;
// Seconds counted, 30 unless QUORVAN_COUNTED_S says.
const std::chrono::seconds kCounted{std::getenv("QUORVAN_COUNTED_S") ? std::atoi(std::getenv("QUORVAN_COUNTED_S")) : 30};
constexpr int kNotches = 20;
// Where the VFO window is put, and a point of its panel's upper part.
constexpr int kVfoX = 20, kVfoY = 80;
constexpr int kVfoPanelX = kVfoX + 230, kVfoPanelY = kVfoY + 120;

double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The fields after the command's closing parenthesis; utime and stime are 14 and 15.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::filesystem::path program_path() {
    return std::filesystem::canonical("/proc/self/exe").parent_path() / "quorvan";
}

// A fresh working directory with the station's settings, as the user left them.
std::filesystem::path station_dir(const std::string& port, Case c) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-cost-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);
    init_database();
    std::vector<std::pair<std::string, std::string>> rows{
        {"port_name", port},          {"baud_rate", "115200"},      {"selected_radio", "IC-7300"},
        {"connection_mode", "Local"}, {"vfo_window_x", std::to_string(kVfoX)},
        {"vfo_window_y", std::to_string(kVfoY)},
        {"mid_window_x", "500"},      {"mid_window_y", "80"},       {"right_window_x", "800"},
        {"right_window_y", "80"},     {"scope_window_x", "900"},    {"scope_window_y", "600"},
        {"scope_show_window", c == Case::ScopeStreaming ? "1" : "0"},
        {"scope_enabled", c == Case::ScopeStreaming ? "1" : "0"}};
    (void)write_settings_rows(rows);
    std::filesystem::current_path(before);
    return tmpl;
}

// A child in `dir` writing to its out.txt there, which `exec` replaces.
template <class Exec>
pid_t spawn_in(const std::filesystem::path& dir, const Exec& exec) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const std::string out = (dir / "out.txt").string();
        (void)!freopen(out.c_str(), "w", stdout);
        (void)!freopen(out.c_str(), "a", stderr);
        exec();
        _exit(127);
    }
    return pid;
}

pid_t spawn_program(const std::filesystem::path& dir) {
    const std::string program = program_path().string();
    return spawn_in(dir, [&] { execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr)); });
}

void end_program(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A peer's settings in a fresh directory: its radio at `port`, an IC-7300 at 94.
std::filesystem::path peer_dir(Program p, const std::string& port) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-peer-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    const std::filesystem::path dir = tmpl;
    if (p == Program::Wfview) {
        std::ofstream(dir / "wfview.ini") << "[Radio]\nSerialPortRadio=" << port
                                          << "\nSerialPortBaud=115200\nRigCIVuInt=148\nCIVisRadioModel=true\n"
                                             "EnableLAN=false\n[LAN]\nEnableLAN=false\n";
    } else {
        std::filesystem::create_directories(dir / "flrig");
        // Without its version flrig takes a transceiver's file for an old one and drops it.
        std::ofstream(dir / "flrig" / "flrig.prefs") << "; FLTK preferences file format 1.0\n[.]\n\nxcvr_name:IC-7300\n";
        std::ofstream(dir / "flrig" / "IC-7300.prefs")
            << "; FLTK preferences file format 1.0\n[.]\n\nversion:1.4.7\nxcvr_serial_port:" << port
            << "\ncomm_baudrate:11\n";
    }
    return dir;
}

pid_t spawn_peer(Program p, const std::filesystem::path& dir) {
    return spawn_in(dir, [&] {
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        if (p == Program::Wfview)
            execlp("wfview", "wfview", "-s", (dir / "wfview.ini").c_str(), "-l", (dir / "wfview.log").c_str(),
                   static_cast<char*>(nullptr));
        else
            execlp("flrig", "flrig", "--config-dir", (dir / "flrig/").c_str(), static_cast<char*>(nullptr));
    });
}

void print_uptime(const char* what) {
    std::ifstream in("/proc/loadavg");
    std::string load;
    std::getline(in, load);
    std::fprintf(stderr, "%s: load %s\n", what, load.c_str());
}

// The pointer through the X server, as the user's mouse moves it.
struct Pointer {
    Display* dpy = XOpenDisplay(nullptr);
    ~Pointer() {
        if (dpy) XCloseDisplay(dpy);
    }
    void move(int x, int y) const {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XFlush(dpy);
    }
    void button(unsigned b) const {
        XTestFakeButtonEvent(dpy, b, True, CurrentTime);
        XTestFakeButtonEvent(dpy, b, False, CurrentTime);
        XFlush(dpy);
    }
};

bool wait_for(const std::function<bool()>& done, platform::Duration limit) {
    return sim::SimRadio::wait_until(done, limit);
}

double counted_cpu(pid_t pid, sim::SimRadio& radio, benchmark::State& state) {
    const char* x = std::getenv("QUORVAN_X_PID");
    const pid_t x_pid = x ? static_cast<pid_t>(std::atoi(x)) : 0;
    const double cpu0 = cpu_seconds_of(pid), x0 = x_pid ? cpu_seconds_of(x_pid) : 0;
    const std::uint64_t sweeps0 = radio.sweeps_sent();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kCounted);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double pct = 100.0 * (cpu_seconds_of(pid) - cpu0) / secs;
    state.counters["cpu_pct"] = pct;
    if (x_pid) state.counters["x_cpu_pct"] = 100.0 * (cpu_seconds_of(x_pid) - x0) / secs;
    state.counters["sweeps_sent"] = static_cast<double>(radio.sweeps_sent() - sweeps0);
    return pct;
}

// Every notch's time, for the figures' spread.
void print_notches(const char* who, const std::vector<double>& sorted_ms) {
    std::fprintf(stderr, "%s notches (ms):", who);
    for (double m : sorted_ms) std::fprintf(stderr, " %.2f", m);
    std::fprintf(stderr, "\n");
}

// Wheel notches over whatever the pointer rests on, alternately up and down,
// each timed from the button event to the first frame on the wire that
// `is_set` takes; a notch with none within 2 s counts nothing.
template <class IsSet>
std::vector<double> notch_to_wire_ms(Pointer& pointer, sim::SimRadio& radio, const IsSet& is_set) {
    std::vector<double> ms;
    for (int i = 0; i < kNotches; ++i) {
        std::this_thread::sleep_for(500ms);
        radio.clear_frames();
        const auto t0 = std::chrono::steady_clock::now();
        pointer.button(i % 2 == 0 ? 4 : 5);
        std::optional<platform::SteadyTime> at;
        wait_for(
            [&] {
                for (const auto& f : radio.frames())
                    if (f.at >= t0 && is_set(f)) at = f.at;
                return at.has_value();
            },
            2s);
        if (at) ms.push_back(std::chrono::duration<double, std::milli>(*at - t0).count());
    }
    return ms;
}

void run_case(benchmark::State& state, Case c) {
    Pointer pointer;
    if (!pointer.dpy) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        sim::SimRadio radio(sim::SimRadioOptions{.realtime_reader = true});
        const auto dir = station_dir(radio.port_path(), c);
        std::atomic<bool> stop{false};
        std::thread meter([&] {
            for (unsigned n = 0; !stop; ++n) {
                radio.set_meter(0x02, static_cast<std::uint8_t>(20 + (n * 37) % 200));
                std::this_thread::sleep_for(1000ms / 12);
            }
        });
        radio.stream_sweeps(10, [](std::uint64_t k) {
            std::vector<std::uint8_t> points(475);
            for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::uint8_t>((i * 3 + k * 7) % 160);
            return points;
        });
        const pid_t pid = spawn_program(dir);
        const auto finish = [&] {
            end_program(pid);
            stop = true;
            meter.join();
            radio.stop_sweeps();
            std::filesystem::remove_all(dir);
        };
        // The bar comes up after its font atlas is built; then the link button.
        std::this_thread::sleep_for(3s);
        if (c != Case::Started) {
            pointer.move(900 - 8 - 10, 8 + 11);
            std::this_thread::sleep_for(100ms);
            pointer.button(1);
            if (!wait_for([&] { return radio.count_with_body({0x15, 0x02}) > 0; }, 20s)) {
                finish();
                state.SkipWithError("the program did not link");
                return;
            }
        }
        std::this_thread::sleep_for(kWarmUp);
        if (c != Case::Wheel) {
            pointer.move(1590, 990);  // over no window
            std::this_thread::sleep_for(1s);
            counted_cpu(pid, radio, state);
            print_uptime("quorvan");
        } else {
            pointer.move(kVfoPanelX, kVfoPanelY);
            std::this_thread::sleep_for(1s);
            std::vector<double> ms = notch_to_wire_ms(pointer, radio, [](const auto& f) {
                const auto b = f.body();
                return !b.empty() && b[0] == 0x05;
            });
            if (ms.empty()) {
                finish();
                state.SkipWithError("no notch reached the radio");
                return;
            }
            print_uptime("quorvan");
            std::sort(ms.begin(), ms.end());
            print_notches("quorvan", ms);
            state.counters["wheel_median_ms"] = ms[ms.size() / 2];
            state.counters["wheel_max_ms"] = ms.back();
            state.counters["wheel_notches"] = static_cast<double>(ms.size());
        }
        finish();
    }
}

// Where flrig's frequency display puts its kHz digit on the screen
// (its window where flrig puts it by default, at 50,50).
constexpr int kFlrigDigitX = 190, kFlrigDigitY = 92;

void run_peer(benchmark::State& state, Program p, Case c) {
    Pointer pointer;
    if (!pointer.dpy) {
        state.SkipWithError("no display");
        return;
    }
    const char* name = p == Program::Wfview ? "wfview" : "flrig";
    for (auto _ : state) {
        sim::SimRadio radio(sim::SimRadioOptions{
            .controller = p == Program::Wfview ? std::uint8_t{0xE1} : std::uint8_t{0xE0}, .realtime_reader = true});
        // Started: nothing at the port it was given.
        // The pty itself: a peer may not follow the radio's link to it.
        const auto port = std::filesystem::canonical(radio.port_path()).string();
        const auto dir = peer_dir(p, c == Case::Started ? radio.port_path() + ".absent" : port);
        std::atomic<bool> stop{false};
        std::thread meter([&] {
            for (unsigned n = 0; !stop; ++n) {
                radio.set_meter(0x02, static_cast<std::uint8_t>(20 + (n * 37) % 200));
                std::this_thread::sleep_for(1000ms / 12);
            }
        });
        if (c == Case::ScopeStreaming)
            radio.stream_sweeps(10, [](std::uint64_t k) {
                std::vector<std::uint8_t> points(475);
                for (std::size_t i = 0; i < points.size(); ++i)
                    points[i] = static_cast<std::uint8_t>((i * 3 + k * 7) % 160);
                return points;
            });
        const pid_t pid = spawn_peer(p, dir);
        const auto finish = [&] {
            end_program(pid);
            stop = true;
            meter.join();
            radio.stop_sweeps();
            if (!std::getenv("QUORVAN_KEEP_PEER_DIR")) std::filesystem::remove_all(dir);
        };
        std::this_thread::sleep_for(4s);
        if (c != Case::Started &&
            !wait_for([&] { return radio.count_with_body({0x15, 0x02}) > 0 || radio.count_with_body({0x03}) > 0; }, 20s)) {
            const auto heard = radio.frames();
            std::fprintf(stderr, "%s: the radio heard %zu frames\n", name, heard.size());
            for (std::size_t i = 0; i < heard.size() && i < 12; ++i) {
                for (auto b : heard[i].bytes) std::fprintf(stderr, " %02X", b);
                std::fprintf(stderr, "\n");
            }
            finish();
            state.SkipWithError("the peer did not link");
            return;
        }
        if (c == Case::ScopeStreaming && !wait_for([&] { return radio.sweeps_sent() > 0; }, 10s)) {
            finish();
            state.SkipWithError("the peer did not turn the scope's output on");
            return;
        }
        std::this_thread::sleep_for(kWarmUp);
        state.counters["smeter_reads"] = static_cast<double>(radio.count_with_body({0x15, 0x02}));
        if (c != Case::Wheel) {
            pointer.move(1590, 990);
            std::this_thread::sleep_for(1s);
            counted_cpu(pid, radio, state);
            print_uptime(name);
        } else {
            pointer.move(kFlrigDigitX + 3, kFlrigDigitY + 3);
            std::this_thread::sleep_for(200ms);
            pointer.move(kFlrigDigitX, kFlrigDigitY);
            std::this_thread::sleep_for(1s);
            // A set that comes with no notch would count as one: there is none.
            const auto is_set = [](const sim::ReceivedFrame& f) {
                const auto b = f.body();
                return (!b.empty() && b[0] == 0x05) || (b.size() > 2 && b[0] == 0x25 && b[1] == 0x00);
            };
            radio.clear_frames();
            std::this_thread::sleep_for(2s);
            const auto idle = radio.frames();
            state.counters["sets_without_notch"] =
                static_cast<double>(std::count_if(idle.begin(), idle.end(), is_set));
            const std::uint64_t hz0 = radio.frequency();
            std::vector<double> ms = notch_to_wire_ms(pointer, radio, is_set);
            print_uptime(name);
            // Notches alternate up and down: the radio ends where it began.
            state.counters["hz_moved_at_end"] = static_cast<double>(radio.frequency()) - static_cast<double>(hz0);
            if (ms.empty()) {
                finish();
                state.SkipWithError("no notch reached the radio");
                return;
            }
            std::sort(ms.begin(), ms.end());
            print_notches(name, ms);
            state.counters["wheel_median_ms"] = ms[ms.size() / 2];
            state.counters["wheel_max_ms"] = ms.back();
            state.counters["wheel_notches"] = static_cast<double>(ms.size());
        }
        finish();
    }
}

}  // namespace

BENCHMARK_CAPTURE(run_peer, wfview_started, Program::Wfview, Case::Started)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_peer, wfview_scope_off, Program::Wfview, Case::ScopeOff)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_peer, wfview_scope_streaming, Program::Wfview, Case::ScopeStreaming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_peer, flrig_started, Program::Flrig, Case::Started)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_peer, flrig_scope_off, Program::Flrig, Case::ScopeOff)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_peer, flrig_wheel_to_wire, Program::Flrig, Case::Wheel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, started, Case::Started)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, scope_off, Case::ScopeOff)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, scope_streaming, Case::ScopeStreaming)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(run_case, wheel_to_wire, Case::Wheel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
