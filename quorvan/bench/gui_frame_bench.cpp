// Frame time of one floating window (with the thin main bar beside it) in
// each renderer, under a real display (Xvfb in CI). Every frame draws text
// with emoji, a row of buttons, a 475-point spectrum line and a 475 x 200
// waterfall texture uploaded anew, then asks for the next frame at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imgui.h"
#include "platform/gui/context.hpp"
#include "platform/gui/text.hpp"

namespace gui = platform::gui;

namespace {

constexpr int kWidth = 475;
constexpr int kHeight = 200;

// The window framework owns the loop here, so update stands in for the usual benchmark loop: each
// call asks KeepRunning for one iteration and draws one frame. It holds a reference to the
// benchmark state, which must outlive it; run_frames guarantees that by waiting for run_native to
// return.
class FrameApp final : public gui::Application {
public:
    // The pixel buffer takes 475 * 200 * 4 = 380000 bytes and starts at zero. It is a member
    // initialised before the body runs, so the texture can be created from it.
    FrameApp(benchmark::State& state, gui::GuiContext& ctx) : state_(state), pixels_(kWidth * kHeight * 4, 0) {
        texture_ = ctx.load_texture("waterfall_texture", kWidth, kHeight, pixels_, gui::TextureFilter::Linear);
    }

    void update(gui::GuiContext& ctx) override {
        const auto now = std::chrono::steady_clock::now();
        // Records the gap between the starts of two successive updates, which covers drawing and
        // whatever the framework does in between. The first call has no predecessor and records
        // nothing, so 600 gaps need 601 calls.
        if (started_) frame_times_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        started_ = true;
        // Checked after the gap is stored, so the last iteration's frame is still counted before
        // the window is told to close.
        if (!state_.KeepRunning()) {
            ctx.send_viewport_cmd(gui::ViewportCommand::close());
            return;
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetMainViewport()->Size);
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("🟢 Quorvan");
        ImGui::End();
        // Shifts the curve and the new waterfall row, so no two successive frames draw the same
        // picture.
        ++frame_;
        ctx.show_viewport_immediate(gui::viewport_id_from_key("scope_window"),
                                    gui::ViewportBuilder{}
                                        .with_title("📈 Analyseur de Spectre & Waterfall")
                                        .with_position({200, 100})
                                        .with_inner_size({604, 390}),
                                    [this](gui::GuiContext& c) { draw(c); });
    }

    std::vector<double> frame_times_;

private:
    void draw(gui::GuiContext& c) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetMainViewport()->Size);
        ImGui::Begin("scope", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(gui::display_text("📻 14.074.000 MHz ⚠️ Réception").c_str());
        for (int i = 0; i < 8; ++i) {
            // The eight buttons share one label, and ImGui derives a widget's identity from it;
            // the pushed index keeps them apart.
            ImGui::PushID(i);
            ImGui::Button("Span");
            ImGui::PopID();
            ImGui::SameLine();
        }
        // Ends the row, since SameLine was also called after the last button.
        ImGui::NewLine();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // The curve lies between 10 and 60 pixels below o, as the absolute sine runs from 0 to 1.
        std::vector<ImVec2> line(kWidth);
        for (int x = 0; x < kWidth; ++x)
            line[x] = ImVec2(o.x + x, o.y + 60 - 50 * std::fabs(std::sin((x + frame_) * 0.05f)));
        dl->AddPolyline(line.data(), kWidth, IM_COL32(0, 230, 118, 255), 0, 1.0f);
        // Draw-list calls do not move the layout cursor, so this reserves the space and keeps the
        // image below the curve.
        ImGui::Dummy(ImVec2(kWidth, 64));
        // One new row at the top, as the waterfall does.
        std::move_backward(pixels_.begin(), pixels_.end() - kWidth * 4, pixels_.end());
        for (int x = 0; x < kWidth; ++x) {
            auto* p = &pixels_[x * 4];
            // The mask wraps the value to one byte: x = 300 in frame 10 gives 310 & 255 = 54.
            p[0] = static_cast<unsigned char>((x + frame_) & 255);
            p[1] = 60;
            p[2] = 200;
            p[3] = 255;
        }
        // Passes the whole buffer although just the top row is new, so the upload cost does not
        // depend on how much changed.
        c.update_texture(texture_, kWidth, kHeight, pixels_);
        ImGui::Image(c.texture_id(texture_), ImVec2(kWidth, kHeight));
        ImGui::End();
        c.request_repaint();
    }

    benchmark::State& state_;
    std::vector<unsigned char> pixels_;
    gui::TextureHandle texture_ = 0;
    int frame_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point last_;
};

void run_frames(benchmark::State& state, gui::Renderer renderer) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        // The state is already marked as skipped, so this loop ends without running its body.
        for (auto _ : state) {
        }
        return;
    }
    gui::NativeOptions options;
    options.renderer = renderer;
    options.viewport = gui::ViewportBuilder{}.with_title("bench").with_position({0, 0}).with_inner_size({900, 45});
    std::vector<double> times;
    auto error = gui::run_native("bench", options, [&](gui::CreationContext& cc) {
        auto app = std::make_unique<FrameApp>(state, cc.ctx);
        // run_native takes ownership of the application, so the frame times would be lost with it.
        // Holder forwards the updates and copies the times out in its destructor, whose body runs
        // before the app member is destroyed. The vector it refers to belongs to run_frames and
        // outlives it.
        struct Holder final : gui::Application {
            std::unique_ptr<FrameApp> app;
            std::vector<double>& out;
            Holder(std::unique_ptr<FrameApp> a, std::vector<double>& o) : app(std::move(a)), out(o) {}
            ~Holder() override { out = app->frame_times_; }
            void update(gui::GuiContext& c) override { app->update(c); }
        };
        return std::make_unique<Holder>(std::move(app), times);
    });
    if (error) {
        state.SkipWithError(error->c_str());
        return;
    }
    // With ten gaps or fewer no counters are reported.
    if (times.size() > 10) {
        std::sort(times.begin(), times.end());
        // For 600 sorted gaps the median is taken at index 300 and the 99th percentile at 600 * 99
        // / 100 = 594.
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        state.counters["frames"] = static_cast<double>(times.size());
    }
}

void BM_FloatingWindowFrame_OpenGl(benchmark::State& state) { run_frames(state, gui::Renderer::OpenGl); }
void BM_FloatingWindowFrame_GpuApi(benchmark::State& state) { run_frames(state, gui::Renderer::GpuApi); }

}  // namespace

// A fixed count keeps the library from calling the function repeatedly to find one, which would
// open the windows anew each time.
BENCHMARK(BM_FloatingWindowFrame_OpenGl)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_FloatingWindowFrame_GpuApi)->Unit(benchmark::kMillisecond)->Iterations(600);
