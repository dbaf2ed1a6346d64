// Frames each window draws per second, and the CPU the program uses, over
// 30 s of the real GUI (a display: Xvfb in CI) with the simulated IC-7300 on a
// pty. Cases: not connected; connected with the radio quiet (S-meter held);
// the S-meter changing 12 times a second; the pointer resting on the VFO
// panel; the spectrum window under the pointer (so focused) with 10 sweeps a
// second; the clock window open alone (counted over 10 s). Counters:
// <window>_fps for the bar and each open window, cpu_pct; with the S-meter
// changing, the time from the radio's reply to the metering window's frame
// that shows it (meter_draw_median_ms, meter_draw_max_ms), from the loop pass
// that took the reading to that frame (meter_taken_to_drawn_median_ms and
// _max_ms), and the
// readings drawn only in a later pass than the one that took them (meter_late).
// A 2 s drag of the levels window's first slider (AF gain) through the X
// server, the pointer moving a point every 8 ms as a mouse reports: the
// levels window's frames a second (gains_window_fps) and the level values the
// drag went through (level_changes).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "gui/app/link_ops.hpp"
#include "database/memories.hpp"
#include "gui/app/language.hpp"
#include "gui/view_layout/floating_window_table.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "main/startup.hpp"
#include "platform/gui/context.hpp"

// The simulated radio of the tests, built into this program.
#include "../tests/support/sim_radio.cpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;
namespace gui = platform::gui;

constexpr auto kWarmUp = 3s;
constexpr auto kCounted = 30s;

enum class Case { Unlinked, Quiet, SMeter, VfoHover, ScopeSweeps, ClockAlone, LevelDrag };

constexpr auto counted_for(Case c) { return c == Case::ClockAlone ? std::chrono::seconds(10) : kCounted; }

constexpr int kDragSteps = 250;  // a point each, 8 ms apart: 2 s

// When each S-meter level last left the radio, and what the metering window drew.
struct MeterTrace {
    std::array<std::atomic<std::int64_t>, 256> sent_ns{};
    std::uint8_t drawn = 0;
    std::uint8_t at_pass_start = 0;
    std::int64_t pass_start_ns = 0;
    std::array<std::int64_t, 256> taken_ns{};  // the start of the pass that took the level
    std::vector<double> latencies_ms;
    std::vector<double> taken_to_drawn_ms;
    int late = 0;
};

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enter_workdir() {
    static bool done = false;
    if (done) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-frames-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    std::filesystem::current_path(tmpl);
    done = true;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::uint8_t> frame(std::initializer_list<std::uint8_t> body, const std::vector<std::uint8_t>& data = {}) {
    std::vector<std::uint8_t> f{0xFE, 0xFE, 0xE0, 0x94};
    f.insert(f.end(), body);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0xFD);
    return f;
}

std::uint8_t bcd(unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// What the radio sends unasked while the case runs.
void feed_radio(Case c, sim::SimRadio& radio, const std::atomic<bool>& stop, MeterTrace& trace) {
    unsigned n = 0;
    while (!stop) {
        ++n;
        if (c == Case::SMeter) {
            const unsigned level = 20 + (n % 10) * 10;
            // Polls read the same level as the reports sent unasked.
            radio.set_meter(0x02, static_cast<std::uint8_t>(level));
            trace.sent_ns[level].store(steady_ns());
            radio.send_raw(frame({0x15, 0x02, bcd(level / 100), bcd(level % 100)}));
            std::this_thread::sleep_for(1000ms / 12);
        } else if (c == Case::ScopeSweeps) {
            // One sweep: the set-up division, then ten of 50 samples.
            radio.send_raw(frame({0x27, 0x00, 0x00, 0x01, 0x11}));
            for (unsigned d = 2; d <= 11; ++d) {
                std::vector<std::uint8_t> samples(50);
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = static_cast<std::uint8_t>((i * 3 + n * 7 + d * 11) % 160);
                radio.send_raw(frame({0x27, 0x00, 0x00, bcd(d), 0x11}, samples));
            }
            std::this_thread::sleep_for(100ms);
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }
}

// As the user's mouse does: through the X server, so the window gets its
// motion and enter events.
void move_pointer(int x, int y) {
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    if (std::system(command.c_str()) != 0) SDL_WarpMouseGlobal(x, y);
}

struct Counts {
    std::map<gui::ViewportId, std::uint64_t> frames;
    double cpu = 0;
    double seconds = 0;
};

// Drives the real App: connects and puts the pointer where the case wants it.
class Driver final : public gui::Application {
public:
    Driver(std::unique_ptr<QuorvanApplication> inner, Case c, sim::SimRadio* radio, MeterTrace& trace)
        : inner_(std::move(inner)), case_(c), radio_(radio), trace_(trace) {}

    void update(gui::GuiContext& ctx) override {
        App& app = inner_->app();
        if (!started_) {
            started_ = true;
            if (case_ == Case::ClockAlone) {
                app.show_vfo_window = app.show_mid_window = app.show_right_window = false;
                app.show_clock_window = true;
            }
            if (radio_) {
                app.port_name = radio_->port_path();
                const gui::RepaintRequester r = ctx.repaint_requester();
                connect(app, RepaintHandle{[r] { r.request(); }}, ctx.clock());
            }
        }
        if (case_ == Case::ScopeSweeps) app.scope.show_window = true;
        if (case_ == Case::LevelDrag) {
            app.show_gains_window = true;
            if (counting_ && app.af_gain != last_level_) ++level_changes_;
            last_level_ = app.af_gain;
        }
        if (point_now_.exchange(false)) point_at(ctx);
        trace_.at_pass_start = app.meters.s_meter;
        trace_.pass_start_ns = steady_ns();
        inner_->update(ctx);
        if (app.meters.s_meter != trace_.at_pass_start) trace_.taken_ns[app.meters.s_meter] = trace_.pass_start_ns;
    }

    // Told of each frame drawn, during the update that drew it.
    void drawn(gui::ViewportId id, bool counting) {
        const std::uint8_t v = inner_->app().meters.s_meter;
        if (id != floating_window_id(FloatingWindow::Mid) || v == trace_.drawn) return;
        trace_.drawn = v;
        if (!counting) return;
        const std::int64_t sent = trace_.sent_ns[v].load();
        if (sent <= 0) return;
        const std::int64_t now = steady_ns();
        trace_.latencies_ms.push_back(static_cast<double>(now - sent) / 1e6);
        const bool this_pass = trace_.at_pass_start != v;
        if (!this_pass) ++trace_.late;
        const std::int64_t taken = this_pass ? trace_.pass_start_ns : trace_.taken_ns[v];
        trace_.taken_to_drawn_ms.push_back(static_cast<double>(now - taken) / 1e6);
    }

    // Set by the timer: the next frame puts the pointer in place.
    std::atomic<bool> point_now_{false};
    // Where the drag starts, once the pointer is there (LevelDrag).
    std::atomic<int> drag_x_{-1}, drag_y_{-1};
    std::atomic<bool> counting_{false};
    std::atomic<int> level_changes_{0};

private:
    void point_at(gui::GuiContext& ctx) {
        FloatingWindow target = FloatingWindow::Clock;
        if (case_ == Case::VfoHover) target = FloatingWindow::Vfo;
        else if (case_ == Case::ScopeSweeps) target = FloatingWindow::Scope;
        else if (case_ == Case::LevelDrag) target = FloatingWindow::Gains;
        else {
            move_pointer(1590, 990);  // over no window of ours
            return;
        }
        const auto info = ctx.viewport_info_of(floating_window_id(target));
        if (!info || !info->inner_rect) return;
        const gui::Rect& r = *info->inner_rect;
        if (case_ == Case::LevelDrag) {
            // Bare Xvfb has no window manager: the levels window opens under
            // the others, so it goes where none is, and it takes the keyboard
            // focus as a click gives it (SDL holds the pointer for the
            // focused window while a button is down).
            constexpr int kLeft = 1100, kTop = 300;
            const WindowTitle& t = floating_window_spec(target).title;
            const std::string title = std::string(t.text) + tr(inner_->app().language, std::string(t.key));
            const std::string move = "xdotool search --name '^" + title + "$' windowmove " +
                                     std::to_string(kLeft) + " " + std::to_string(kTop) + " windowfocus";
            if (std::system(move.c_str()) != 0) std::fprintf(stderr, "the levels window did not move\n");
            // The first slider's bar: under the 8-point margin and its label row.
            drag_y_ = kTop + 36;
            drag_x_ = kLeft + 14;
            move_pointer(drag_x_, drag_y_);
            return;
        }
        // The VFO panel's upper part: the two VFO frames.
        move_pointer(static_cast<int>(r.left() + r.width() / 2), static_cast<int>(r.top() + 120));
    }

    std::unique_ptr<QuorvanApplication> inner_;
    Case case_;
    sim::SimRadio* radio_;
    MeterTrace& trace_;
    bool started_ = false;
    std::uint8_t last_level_ = 0;
};

// Press, move a point every 8 ms, release: one xdotool run, so the steps keep
// their pace.
void drag_right(int x, int y) {
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1";
    for (int i = 1; i <= kDragSteps; ++i)
        command += " sleep 0.008 mousemove " + std::to_string(x + i) + " " + std::to_string(y);
    command += " mouseup 1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
}

void run_case(benchmark::State& state, Case c) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    enter_workdir();
    const DbConnection journal = hold_journal();  // as the program does
    for (auto _ : state) {
        std::optional<sim::SimRadio> radio;
        if (c != Case::Unlinked && c != Case::ClockAlone) radio.emplace();
        MeterTrace trace;
        std::atomic<bool> stop{false}, counting{false};
        Counts counts;
        std::thread feeder;
        if (radio) feeder = std::thread([&] { feed_radio(c, *radio, stop, trace); });

        gui::NativeOptions options = main_window_options(startup_title(), gui::Renderer::OpenGl);
        std::atomic<Driver*> driver{nullptr};
        int level_changes = 0;  // read before the loop ends, while the driver lives
        options.frame_drawn = [&](gui::ViewportId id) {
            if (counting) ++counts.frames[id];
            if (Driver* d = driver.load(); d && c == Case::SMeter) d->drawn(id, counting);
        };
        CreateAppSeams seams = default_create_app_seams();
        seams.start_knob = [](auto, auto, auto) { return std::unique_ptr<KnobThread>{}; };
        gui::AppCreator creator = [&](gui::CreationContext& cc) -> std::unique_ptr<gui::Application> {
            auto d = std::make_unique<Driver>(create_app(cc, default_language_config(), seams), c,
                                              radio ? &*radio : nullptr, trace);
            driver = d.get();
            return d;
        };
        // Counts from outside the loop, which may sleep for long; the quit
        // event is the main window's close, as Ctrl-C is.
        std::thread timer([&] {
            // The bar comes up after the font atlas is built.
            for (int i = 0; i < 600 && !driver.load(); ++i) std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(kWarmUp);
            if (Driver* d = driver.load()) d->point_now_ = true;
            std::this_thread::sleep_for(1s);  // the pointer's own frames settle
            Driver* d = driver.load();
            const double cpu0 = cpu_seconds();
            const auto t0 = std::chrono::steady_clock::now();
            counting = true;
            if (c == Case::LevelDrag && d && d->drag_x_ >= 0) {
                d->counting_ = true;
                drag_right(d->drag_x_, d->drag_y_);
                d->counting_ = false;
                level_changes = d->level_changes_;
            } else {
                std::this_thread::sleep_for(counted_for(c));
            }
            counting = false;
            counts.cpu = cpu_seconds() - cpu0;
            counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        auto error = gui::run_native(startup_title(), options, creator);
        // The display can refuse a new connection right after the last case's went.
        if (error && !driver.load()) {
            std::this_thread::sleep_for(1s);
            error = gui::run_native(startup_title(), options, creator);
        }
        timer.join();
        stop = true;
        if (feeder.joinable()) feeder.join();
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        const double secs = counts.seconds > 0 ? counts.seconds : 1;
        state.counters["bar_fps"] = static_cast<double>(counts.frames[gui::ROOT_VIEWPORT]) / secs;
        for (std::size_t i = 0; i < kFloatingWindowCount; ++i) {
            const auto w = static_cast<FloatingWindow>(i);
            auto it = counts.frames.find(floating_window_id(w));
            if (it == counts.frames.end()) continue;
            state.counters[std::string(floating_window_spec(w).viewport_key) + "_fps"] =
                static_cast<double>(it->second) / secs;
        }
        state.counters["cpu_pct"] = 100.0 * counts.cpu / secs;
        if (c == Case::LevelDrag) {
            state.counters["level_changes"] = level_changes;
            if (level_changes <= 0) state.SkipWithError("the drag missed the slider");
        }
        if (!trace.latencies_ms.empty()) {
            auto& l = trace.latencies_ms;
            std::sort(l.begin(), l.end());
            state.counters["meter_draw_median_ms"] = l[l.size() / 2];
            state.counters["meter_draw_max_ms"] = l.back();
            state.counters["meter_late"] = trace.late;
            auto& t = trace.taken_to_drawn_ms;
            std::sort(t.begin(), t.end());
            state.counters["meter_taken_to_drawn_median_ms"] = t[t.size() / 2];
            state.counters["meter_taken_to_drawn_max_ms"] = t.back();
            state.counters["meter_readings"] = static_cast<double>(l.size());
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(run_case, unlinked, Case::Unlinked)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, quiet, Case::Quiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, s_meter_12_per_s, Case::SMeter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, pointer_on_vfo, Case::VfoHover)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, scope_10_sweeps, Case::ScopeSweeps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, clock_alone, Case::ClockAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(run_case, level_drag_2s, Case::LevelDrag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
