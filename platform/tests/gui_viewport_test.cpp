// The host in this process under a real X server: viewport reports follow
// the commands sent, a builder field given again is applied again, a window
// not shown closes, a repaint asked from another thread wakes the loop, and
// only the windows asked for draw; an event another thread gives SDL wakes
// an idle loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <cstdlib>
#include <thread>

#include "imgui.h"
#include "platform/gui/context.hpp"
#include "poll_until.hpp"

namespace platform::gui {
void PrintTo(Renderer r, std::ostream* os) { *os << (r == Renderer::OpenGl ? "OpenGl" : "GpuApi"); }
}  // namespace platform::gui

using namespace platform;
using namespace platform::gui;
using namespace std::chrono_literals;

// X11 and D-Bus keep allocations until the process ends: not ours to report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

const ViewportId kFloat = viewport_id_from_key("test_window");

bool rect_is(const std::optional<Rect>& r, float x, float y, float w, float h) {
    return r && r->left() == x && r->top() == y && r->width() == w && r->height() == h;
}

class Scenario final : public Application {
public:
    explicit Scenario(GuiContext& ctx) : requester_(ctx.repaint_requester()) { start_ = ctx.clock().now(); }
    ~Scenario() override {
        if (waker_.joinable()) waker_.join();
    }

    void update(GuiContext& ctx) override {
        ++root_frames_;
        const auto now = ctx.clock().now();
        if (now - start_ > 60s) {
            ADD_FAILURE() << "stuck at step " << step_;
            ctx.send_viewport_cmd(ViewportCommand::close());
            return;
        }
        if (root_frames_ == 1) {  // text fields copy and paste through the desktop's clipboard
            ImGui::SetClipboardText("14.074 МГц ✈️");
            EXPECT_STREQ(ImGui::GetClipboardText(), "14.074 МГц ✈️");
            char* desktop = SDL_GetClipboardText();
            EXPECT_STREQ(desktop, "14.074 МГц ✈️");
            SDL_free(desktop);
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("root");
        ImGui::End();
        const auto info = ctx.viewport_info_of(kFloat);
        ViewportBuilder b;
        b.with_title("Step window");
        switch (step_) {
        case 0:  // opens where and as large as asked
            b.with_position({300, 200}).with_inner_size({320, 240});
            if (info && rect_is(info->inner_rect, 300, 200, 320, 240)) {
                ctx.send_viewport_cmd_to(kFloat, ViewportCommand::outer_position({400, 250}));
                ctx.send_viewport_cmd_to(kFloat, ViewportCommand::inner_size({350, 260}));
                step_ = 1;
            }
            break;
        case 1:  // moved and sized by commands
            if (info && rect_is(info->inner_rect, 400, 250, 350, 260)) step_ = 2;
            break;
        case 2:  // the opening geometry given again puts it back there
            b.with_position({300, 200}).with_inner_size({320, 240});
            if (info && rect_is(info->inner_rect, 300, 200, 320, 240)) step_ = 3;
            break;
        case 3:  // not shown: it closes
            break;
        case 4:  // idle until another thread asks for a frame
            if (fallback_) {
                ADD_FAILURE() << "the loop did not wake for another thread's request";
                ctx.send_viewport_cmd(ViewportCommand::close());
                step_ = 6;
            } else if (now >= wake_at_) {
                ctx.send_viewport_cmd(ViewportCommand::close());
                step_ = 5;
            }
            return;
        default:
            return;
        }
        if (step_ == 3) {
            if (!info) {
                step_ = 4;
                wake_at_ = now + 300ms;
                waker_ = std::thread([this, r = requester_] {
                    std::this_thread::sleep_for(400ms);
                    r.request(ROOT_VIEWPORT);
                    for (int i = 0; i < 30 && step_ == 4; ++i) std::this_thread::sleep_for(1s);
                    if (step_ == 4) {
                        fallback_ = true;
                        r.request(ROOT_VIEWPORT);
                    }
                });
                return;
            }
            ctx.request_repaint_after(20ms);
            return;
        }
        ctx.show_viewport_immediate(kFloat, b, [this](GuiContext& c) {
            ++float_frames_;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("float", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Text("step %d", step_.load());
            ImGui::End();
            EXPECT_EQ(c.viewport_id(), kFloat);
        });
        ctx.request_repaint_after(20ms);
    }

    std::atomic<int> step_ = 0;
    std::atomic<bool> fallback_ = false;
    int root_frames_ = 0;
    SteadyTime wake_at_{};
    int float_frames_ = 0;

private:
    RepaintRequester requester_;
    SteadyTime start_;
    std::thread waker_;
};

class GuiViewport : public testing::TestWithParam<Renderer> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    }
};

}  // namespace

TEST_P(GuiViewport, ReportsFollowCommandsAndWindowsCloseWhenNotShown) {
    NativeOptions options;
    options.renderer = GetParam();
    options.viewport = ViewportBuilder{}.with_title("Viewport test").with_position({0, 0}).with_inner_size({900, 45});
    Scenario* scenario = nullptr;
    int final_step = -1, float_frames = 0;
    auto error = run_native("Viewport test", options, [&](CreationContext& cc) {
        auto s = std::make_unique<Scenario>(cc.ctx);
        scenario = s.get();
        struct Report final : Application {
            std::unique_ptr<Scenario> s;
            int& step;
            int& frames;
            Report(std::unique_ptr<Scenario> sc, int& st, int& fr) : s(std::move(sc)), step(st), frames(fr) {}
            ~Report() override {
                step = s->step_;
                frames = s->float_frames_;
            }
            void update(GuiContext& c) override { s->update(c); }
        };
        return std::make_unique<Report>(std::move(s), final_step, float_frames);
    });
    ASSERT_FALSE(error) << *error;
    EXPECT_NE(scenario, nullptr);
    EXPECT_EQ(final_step, 5);
    EXPECT_GT(float_frames, 0);
}

// Frames drawn per window, counted on the GUI thread, read by the driver.
struct Drawn {
    std::atomic<int> root = 0, floating = 0, updates = 0;
    int wake_root = -1, wake_floating = -1, wake_updates = -1, asked_root = -1, asked_floating = -1;
};

// A wake-up from another thread runs the main window's update and draws no
// window; a request naming one window draws that one alone.
class WakeScenario final : public Application {
public:
    WakeScenario(GuiContext& ctx, Drawn& drawn) : requester_(ctx.repaint_requester()), drawn_(drawn) {
        driver_ = std::thread([this] { drive(); });
    }
    ~WakeScenario() override { driver_.join(); }

    void update(GuiContext& ctx) override {
        ++drawn_.updates;
        if (done_) ctx.send_viewport_cmd(ViewportCommand::close());
        ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("root");
        ImGui::End();
        ctx.show_viewport_immediate(
            kFloat, ViewportBuilder{}.with_title("Counted").with_position({300, 200}).with_inner_size({240, 120}),
            [](GuiContext&) {
                ImGui::Begin("float", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::TextUnformatted("float");
                ImGui::End();
            });
    }

private:
    // Waits on the counts themselves, so a slow first frame (a loaded machine,
    // the software GPU) moves the deadlines, not the result.
    void drive() {
        using testsupport::poll_until;
        const auto every = 20ms;
        poll_until(20s, [&] { return drawn_.root > 0 && drawn_.floating > 0; }, every);
        // Settled: no window drew for 300 ms (the frames after mapping and focus are over).
        int last = -1, quiet = 0;
        poll_until(
            20s,
            [&] {
                const int now = drawn_.root + drawn_.floating;
                quiet = now == last ? quiet + 1 : 0;
                last = now;
                return quiet >= 15;
            },
            every);
        const int root0 = drawn_.root, floating0 = drawn_.floating, updates0 = drawn_.updates;
        for (int i = 0; i < 5; ++i) {
            const int before = drawn_.updates;
            requester_.request();
            poll_until(10s, [&] { return drawn_.updates > before; }, 5ms);
        }
        std::this_thread::sleep_for(100ms);
        drawn_.wake_root = drawn_.root - root0;
        drawn_.wake_floating = drawn_.floating - floating0;
        drawn_.wake_updates = drawn_.updates - updates0;
        requester_.request(kFloat);
        poll_until(10s, [&] { return drawn_.floating > floating0; }, 5ms);
        std::this_thread::sleep_for(200ms);
        drawn_.asked_root = drawn_.root - root0;
        drawn_.asked_floating = drawn_.floating - floating0;
        done_ = true;
        requester_.request(ROOT_VIEWPORT);
    }

    RepaintRequester requester_;
    Drawn& drawn_;
    std::atomic<bool> done_ = false;
    std::thread driver_;
};

TEST_P(GuiViewport, WakeUpsDrawNothingAndARequestDrawsItsWindowOnly) {
    NativeOptions options;
    options.renderer = GetParam();
    options.viewport = ViewportBuilder{}.with_title("Wake test").with_position({0, 0}).with_inner_size({900, 45});
    Drawn drawn;
    options.frame_drawn = [&drawn](ViewportId id) { ++(id == ROOT_VIEWPORT ? drawn.root : drawn.floating); };
    auto error = run_native("Wake test", options,
                            [&](CreationContext& cc) { return std::make_unique<WakeScenario>(cc.ctx, drawn); });
    ASSERT_FALSE(error) << *error;
    EXPECT_GE(drawn.wake_updates, 1);
    EXPECT_EQ(drawn.wake_root, 0);
    EXPECT_EQ(drawn.wake_floating, 0);
    EXPECT_EQ(drawn.asked_root, 0);
    EXPECT_EQ(drawn.asked_floating, 1);
}

namespace {

// Draws nothing and asks for nothing: the loop sleeps until something comes.
class Idle final : public Application {
public:
    Idle(GuiContext& ctx, std::atomic<bool>& missed) : requester_(ctx.repaint_requester()), missed_(missed) {}
    ~Idle() override {
        ended_ = true;
        if (outsider_.joinable()) outsider_.join();
    }
    void update(GuiContext&) override {
        if (outsider_.joinable()) return;
        outsider_ = std::thread([this] {
            std::this_thread::sleep_for(300ms);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            // A loop that slept on regardless is woken here, so the test ends.
            if (!testsupport::poll_until(10s, [&] { return ended_.load(); }, 10ms)) {
                missed_ = true;
                requester_.request(ROOT_VIEWPORT);
            }
        });
    }

private:
    RepaintRequester requester_;
    std::atomic<bool>& missed_;
    std::atomic<bool> ended_ = false;
    std::thread outsider_;
};

}  // namespace

// A quit asked from outside the GUI thread (a test driver, another library)
// reaches the loop while it waits with nothing to draw.
TEST_P(GuiViewport, AnEventGivenFromAnotherThreadWakesAnIdleLoop) {
    NativeOptions options;
    options.renderer = GetParam();
    options.viewport = ViewportBuilder{}.with_title("Idle test").with_position({0, 0}).with_inner_size({300, 45});
    std::atomic<bool> missed = false;
    auto error = run_native("Idle test", options,
                            [&](CreationContext& cc) { return std::make_unique<Idle>(cc.ctx, missed); });
    ASSERT_FALSE(error) << *error;
    EXPECT_FALSE(missed) << "the quit waited for something else to wake the loop";
}

INSTANTIATE_TEST_SUITE_P(Renderers, GuiViewport, testing::Values(Renderer::OpenGl, Renderer::GpuApi),
                         [](const testing::TestParamInfo<Renderer>& info) {
                             return info.param == Renderer::OpenGl ? std::string("OpenGl") : std::string("GpuApi");
                         });
