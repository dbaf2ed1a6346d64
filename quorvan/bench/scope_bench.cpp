// The scope's costs and rates. Micro-benchmarks: one 475-point line taken in,
// the 475 x 100 image recoloured, one scope-window frame (a new line, its
// upload, the plot and the image) in a bare ImGui context. Then 30 s of the
// real program under a display (Xvfb in CI) with the simulated IC-7300
// streaming sweeps on a pty at the full rate of a 115200-baud line and at a
// slower radio rate: sweeps sent, ScopeWave events received, rows pushed and
// scope-window frames that uploaded a new image, per second.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/app/link_ops.hpp"
#include "gui/scope/scope_state.hpp"
#include "gui/scope/scope_window.hpp"
#include "gui/view_layout/floating_windows.hpp"
#include "main/startup.hpp"
#include "platform/gui/context.hpp"
#include "platform/gui/fake_context.hpp"

// The simulated radio of the tests, built into this program.
#include "../tests/support/sim_radio.cpp"

namespace {

using namespace quorvan;
using namespace std::chrono_literals;
namespace gui = platform::gui;

std::vector<std::uint8_t> test_line(std::uint64_t k) {
    std::vector<std::uint8_t> line(kScopeSweepSize);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>((i * 3 + k * 7) % 160);
    return line;
}

void push_scope_line_475(benchmark::State& state) {
    ScopeState s = make_scope_state(kScopeSweepSize, 100);
    const auto line = test_line(1);
    for (auto _ : state) {
        push_scope_line(s, line);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void rebuild_waterfall_image_475x100(benchmark::State& state) {
    ScopeState s = make_scope_state(kScopeSweepSize, 100);
    for (std::uint64_t k = 0; k < 100; ++k) push_scope_line(s, test_line(k));
    for (auto _ : state) {
        rebuild_waterfall_image(s);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void scope_window_frame(benchmark::State& state) {
    platform::FakeClock clock;
    gui::FakeGuiContext ctx(clock);
    gui::HeadlessImGui imgui({604, 390});
    App app;
    app.scope = make_scope_state(kScopeSweepSize, 100);
    app.scope.show_window = true;
    std::uint64_t k = 0;
    for (auto _ : state) {
        push_scope_line(app.scope, test_line(k++));
        imgui.new_frame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({604, 390});
        ImGui::Begin("scope", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_scope_window(app, ctx);
        ImGui::End();
        imgui.end_frame();
    }
    state.counters["uploads"] = static_cast<double>(ctx.textures.empty() ? 0 : ctx.textures[0].uploads);
}

constexpr auto kWarmUp = 3s;
constexpr auto kCounted = 30s;

void enter_workdir() {
    static bool done = false;
    if (done) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvan-scope-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    std::filesystem::current_path(tmpl);
    done = true;
}

// Sweep k carries k in its first two points, so each row of the history
// names its sweep.
std::vector<std::uint8_t> numbered_sweep(std::uint64_t k) {
    auto line = test_line(k);
    line[0] = static_cast<std::uint8_t>(k % 160);
    line[1] = static_cast<std::uint8_t>(k / 160 % 160);
    return line;
}
std::uint64_t sweep_number(const std::vector<std::uint8_t>& row) { return row[0] + 160u * row[1]; }

struct Tally {
    std::atomic<bool> counting{false};
    std::uint64_t received = 0, pushed = 0, uploads = 0;
};

// The real App, with the link's events counted on their way to it, and the
// rows and uploads of the scope counted after each of its updates.
class Driver final : public gui::Application {
public:
    Driver(std::unique_ptr<QuorvanApplication> inner, sim::SimRadio& radio, Tally& tally)
        : inner_(std::move(inner)), radio_(radio), tally_(tally) {}

    void update(gui::GuiContext& ctx) override {
        App& app = inner_->app();
        if (!started_) {
            started_ = true;
            app.port_name = radio_.port_path();
            app.scope.show_window = app.scope.enabled = true;
            const gui::RepaintRequester r = ctx.repaint_requester();
            connect(app, RepaintHandle{[r] { r.request(); }}, ctx.clock());
            auto [tx, rx] = platform::make_channel<RadioEvent>();
            link_events_.emplace(std::move(*app.event_receiver));
            app.event_receiver.emplace(std::move(rx));
            to_app_.emplace(std::move(tx));
        }
        RadioEvent ev;
        while (link_events_ && link_events_->try_recv(ev) == platform::RecvStatus::Value) {
            if (ev.tag == RadioEvent::Tag::ScopeWave && tally_.counting) ++tally_.received;
            to_app_->send(std::move(ev));
            ev = RadioEvent{};
        }
        inner_->update(ctx);
        count_rows(app.scope);
    }

private:
    void count_rows(const ScopeState& scope) {
        std::uint64_t fresh = 0;
        for (const auto& row : scope.waterfall_history) {
            if (row.size() < 2 || (seen_ && sweep_number(row) == last_)) break;
            ++fresh;
        }
        if (!scope.waterfall_history.empty() && scope.waterfall_history.front().size() >= 2) {
            last_ = sweep_number(scope.waterfall_history.front());
            seen_ = true;
        }
        // dirty is cleared only by the scope window's upload, in its frame
        // within this update.
        if (fresh > 0 || pending_) {
            if (!scope.dirty) {
                if (tally_.counting) ++tally_.uploads;
                pending_ = false;
            } else {
                pending_ = true;
            }
        }
        if (tally_.counting) tally_.pushed += fresh;
    }

    std::unique_ptr<QuorvanApplication> inner_;
    sim::SimRadio& radio_;
    Tally& tally_;
    bool started_ = false;
    std::optional<platform::Receiver<RadioEvent>> link_events_;
    std::optional<platform::Sender<RadioEvent>> to_app_;
    std::uint64_t last_ = 0;
    bool seen_ = false, pending_ = false;
};

void sweep_rate(benchmark::State& state, double per_second) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    enter_workdir();
    for (auto _ : state) {
        sim::SimRadio radio;
        radio.stream_sweeps(per_second, numbered_sweep);
        Tally tally;
        std::uint64_t sent0 = 0, sent = 0;
        double seconds = 1;
        gui::NativeOptions options = main_window_options(startup_title(), gui::Renderer::OpenGl);
        CreateAppSeams seams = default_create_app_seams();
        seams.start_knob = [](auto, auto, auto) { return std::unique_ptr<KnobThread>{}; };
        std::atomic<bool> created{false};
        gui::AppCreator creator = [&](gui::CreationContext& cc) -> std::unique_ptr<gui::Application> {
            created = true;
            return std::make_unique<Driver>(create_app(cc, default_language_config(), seams), radio, tally);
        };
        std::thread timer([&] {
            for (int i = 0; i < 600 && !created; ++i) std::this_thread::sleep_for(50ms);
            std::this_thread::sleep_for(kWarmUp);
            sent0 = radio.sweeps_sent();
            const auto t0 = std::chrono::steady_clock::now();
            tally.counting = true;
            std::this_thread::sleep_for(kCounted);
            sent = radio.sweeps_sent() - sent0;
            tally.counting = false;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        const auto error = gui::run_native(startup_title(), options, creator);
        timer.join();
        radio.stop_sweeps();
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        state.counters["sent_per_s"] = static_cast<double>(sent) / seconds;
        state.counters["received_per_s"] = static_cast<double>(tally.received) / seconds;
        state.counters["pushed_per_s"] = static_cast<double>(tally.pushed) / seconds;
        state.counters["shown_per_s"] = static_cast<double>(tally.uploads) / seconds;
    }
}

}  // namespace

BENCHMARK(push_scope_line_475);
BENCHMARK(rebuild_waterfall_image_475x100)->Unit(benchmark::kMicrosecond);
BENCHMARK(scope_window_frame)->Unit(benchmark::kMicrosecond);
// 597 bytes a sweep: a 115200-baud line (11,520 bytes/s) carries 19 a second.
BENCHMARK_CAPTURE(sweep_rate, line_rate_19_per_s, 19.0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(sweep_rate, radio_rate_8_per_s, 8.0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
