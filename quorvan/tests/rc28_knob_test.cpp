#include "comm_rc28/rc28_knob.hpp"
#include "app_working_dir.hpp"
#include "command_tap.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/app/frame_steps.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(Rc28Codec, ReadsInputReports) {
    const struct {
        Bytes report;
        std::optional<std::int16_t> tune;  // nullopt: no turn
        Rc28Buttons buttons;
        bool used;
    } cases[] = {
        {{0x01, 0x03, 0x00, 0x01, 0x00, 0x07}, 3, {false, false, false}, true},
        {{0x01, 0x02, 0x00, 0x02, 0x00, 0x06}, -2, {true, false, false}, true},
        {{0x01, 0x00, 0x00, 0x01, 0x00, 0x07}, std::nullopt, {false, false, false}, true},
        {{0x01, 0x05, 0x00, 0x03, 0x00, 0x07}, std::nullopt, {false, false, false}, true},
        {{0x01, 0xFF, 0x00, 0x02, 0x00, 0x00}, -255, {true, true, true}, true},
        {{0x01, 0x01, 0xAA, 0x01, 0xBB, 0xFD, 0x12, 0x34}, 1, {false, true, false}, true},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0xFB}, std::nullopt, {false, false, true}, true},
        {{0x01, 0x03, 0x00, 0x01, 0x00}, std::nullopt, {}, false},  // five bytes
        {{0x02, 0x03, 0x00, 0x01, 0x00, 0x07}, std::nullopt, {}, false},
        {{}, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        const auto r = parse_rc28_report(c.report);
        ASSERT_EQ(r.has_value(), c.used) << ::testing::PrintToString(c.report);
        if (!r) continue;
        EXPECT_EQ(r->tune, c.tune) << ::testing::PrintToString(c.report);
        EXPECT_EQ(r->buttons, c.buttons) << ::testing::PrintToString(c.report);
    }
}

TEST(Rc28Codec, LightsLedsByClearingBits) {
    const struct {
        Rc28LedState state;
        std::uint8_t byte;
    } cases[] = {
        {{true, false, false, true}, 0x06},   {{false, false, false, false}, 0x0F},
        {{true, true, true, true}, 0x00},     {{}, 0x07},  // the start-up wish: link lit
        {{false, true, false, false}, 0x0D},  {{false, false, true, false}, 0x0B},
    };
    for (const auto& c : cases) EXPECT_EQ(rc28_led_byte(c.state), c.byte) << int(c.byte);

    const auto report = rc28_led_report({true, false, false, true});
    ASSERT_EQ(report.size(), 33u);
    EXPECT_EQ(report[0], 0x01);
    EXPECT_EQ(report[1], 0x06);
    for (std::size_t i = 2; i < report.size(); ++i) EXPECT_EQ(report[i], 0) << i;
}

TEST(Rc28Codec, WideErrorTextsBecomeUtf8) {
    EXPECT_EQ(wide_to_utf8(nullptr), "");
    EXPECT_EQ(wide_to_utf8(L"No HID devices"), "No HID devices");
    EXPECT_EQ(wide_to_utf8(L"Accès refusé"), "Accès refusé");
    EXPECT_EQ(wide_to_utf8(L"🟢"), "🟢");
}

// ---- The thread against a scripted knob ----

struct Read {
    enum Kind { Report, Timeout, Error } kind = Timeout;
    Bytes bytes;
    std::function<void()> before;  // runs as the read starts, e.g. a new LED wish
};
Read report(Bytes b, std::function<void()> before = {}) { return {Read::Report, std::move(b), std::move(before)}; }
Read timeout(std::function<void()> before = {}) { return {Read::Timeout, {}, std::move(before)}; }
Read unplug() { return {Read::Error, {}, {}}; }

// One open attempt: absent, or a knob that answers with `reads`.
struct Attempt {
    bool present = true;
    std::vector<Read> reads;
    int write_result = 33;
};
Attempt absent() { return {false, {}, 33}; }

class ScriptedHid final : public HidLibrary {
public:
    explicit ScriptedHid(platform::FakeClock& clock) : clock_(clock) {}

    std::deque<bool> prepare_results;  // exhausted: the library starts
    std::deque<Attempt> attempts;      // exhausted: a knob with nothing to say
    std::function<void()> on_script_end;
    std::vector<std::string> log;
    std::vector<platform::SteadyTime> open_times;
    std::vector<std::uint8_t> led_bytes;

    bool prepare() override {
        bool ok = true;
        if (!prepare_results.empty()) {
            ok = prepare_results.front();
            prepare_results.pop_front();
        }
        log.push_back(ok ? "prepare" : "prepare failed");
        return ok;
    }

    std::unique_ptr<HidDevice> open(std::uint16_t vendor, std::uint16_t product, std::string& error) override {
        EXPECT_EQ(vendor, 0x0C26);
        EXPECT_EQ(product, 0x001E);
        open_times.push_back(clock_.now());
        Attempt a;
        if (!attempts.empty()) {
            a = std::move(attempts.front());
            attempts.pop_front();
        }
        if (!a.present) {
            log.push_back("open failed");
            error = "no such device";
            return nullptr;
        }
        log.push_back("open");
        return std::make_unique<Device>(*this, std::move(a));
    }

private:
    class Device final : public HidDevice {
    public:
        Device(ScriptedHid& hid, Attempt a) : hid_(hid), a_(std::move(a)) {}
        int read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
            EXPECT_EQ(buffer.size(), 64u);
            EXPECT_EQ(timeout_ms, 20);
            if (next_ == a_.reads.size()) {
                // Script played: the App goes away, which ends the thread.
                if (hid_.on_script_end) hid_.on_script_end();
                hid_.clock_.advance(20ms);
                return 0;
            }
            const Read& r = a_.reads[next_++];
            if (r.before) r.before();
            switch (r.kind) {
                case Read::Timeout:
                    hid_.clock_.advance(20ms);
                    return 0;
                case Read::Error:
                    hid_.log.push_back("read error");
                    return -1;
                case Read::Report:
                    std::copy(r.bytes.begin(), r.bytes.end(), buffer.begin());
                    return static_cast<int>(r.bytes.size());
            }
            return -1;
        }
        int write(std::span<const std::uint8_t> report) override {
            EXPECT_EQ(report.size(), 33u);
            EXPECT_EQ(report[0], 0x01);
            hid_.led_bytes.push_back(report[1]);
            hid_.log.push_back("write");
            return a_.write_result;
        }
        std::string error_text() override { return "scripted"; }
        void close() override {
            if (!closed_) hid_.log.push_back("close");
            closed_ = true;
        }

    private:
        ScriptedHid& hid_;
        Attempt a_;
        std::size_t next_ = 0;
        bool closed_ = false;
    };

    platform::FakeClock& clock_;
};

std::string describe(const Rc28Event& e) {
    switch (e.tag) {
        case Rc28Event::Tag::Connected:
            return e.connected ? "connected" : "lost";
        case Rc28Event::Tag::Tune:
            return "tune " + std::to_string(e.steps);
        case Rc28Event::Tag::Buttons:
            return std::string("buttons ") + (e.buttons[0] ? '1' : '0') + (e.buttons[1] ? '1' : '0') +
                   (e.buttons[2] ? '1' : '0');
    }
    return "?";
}

// In a working directory of its own: the GUI side's tuning refreshes the EiBi
// lists from the database.
class KnobThread : public testsupport::AppWorkingDir {
protected:
    KnobThread() {
        auto [ktx, krx] = platform::make_channel<Rc28Event>();
        auto [ltx, lrx] = platform::make_channel<Rc28LedState>();
        knob_tx_ = std::move(ktx);
        knob_rx_ = std::move(krx);
        led_tx_ = std::move(ltx);
        led_rx_ = std::move(lrx);
        hid_.on_script_end = [this] { close_leds(); };
    }

    std::function<void()> wish(Rc28LedState s) {
        return [this, s] { ASSERT_TRUE(led_tx_ && led_tx_->send(s)); };
    }
    void close_leds() { led_tx_.reset(); }

    // Runs the thread to its end on this thread; the fake clock makes every wait instant.
    void run() {
        RepaintHandle repaint{[this] { repaint_times_.push_back(clock_.now()); }};
        run_rc28_knob(std::move(knob_tx_), std::move(led_rx_), repaint, hid_, clock_);
    }

    std::vector<std::string> events() {
        std::vector<std::string> out;
        while (auto e = knob_rx_.try_recv()) out.push_back(describe(*e));
        return out;
    }

    platform::FakeClock clock_;
    const platform::SteadyTime t0_ = clock_.now();
    ScriptedHid hid_{clock_};
    platform::Sender<Rc28Event> knob_tx_;
    platform::Receiver<Rc28Event> knob_rx_;
    std::optional<platform::Sender<Rc28LedState>> led_tx_;
    platform::Receiver<Rc28LedState> led_rx_;
    std::vector<platform::SteadyTime> repaint_times_;
};

TEST_F(KnobThread, TurnsAndButtonsBecomeEvents) {
    hid_.attempts = {{true,
                      {
                          report({0x01, 0x03, 0x00, 0x01, 0x00, 0x07}),
                          timeout(),
                          report({0x01, 0x02, 0x00, 0x02, 0x00, 0x06}),  // turn back, button 1 down
                          report({0x01, 0x00, 0x00, 0x01, 0x00, 0x06}),  // still held: nothing new
                          report({0x01, 0x05, 0x00, 0x03, 0x00, 0x06}),  // unknown direction
                          report({0x01, 0x04, 0x00, 0x01, 0x00}),        // too short
                          report({0x02, 0x04, 0x00, 0x01, 0x00, 0x07}),  // another report id
                          report({0x01, 0x00, 0x00, 0x01, 0x00, 0x03}),  // 1 up, 3 down
                          report({0x01, 0x07, 0x00, 0x01, 0x00, 0x07}),  // turn and release together
                      }}};
    run();
    EXPECT_EQ(events(), (std::vector<std::string>{"connected", "tune 3", "tune -2", "buttons 100",
                                                  "buttons 001", "tune 7", "buttons 000"}));
    EXPECT_EQ(repaint_times_.size(), 7u);  // one repaint per event
    EXPECT_EQ(hid_.log.back(), "close");
}

TEST_F(KnobThread, UnplugAndReplugReportTheLinkAndRestoreTheLeds) {
    hid_.attempts = {
        {true,
         {
             report({0x01, 0x01, 0x00, 0x01, 0x00, 0x06}, wish({true, false, false, true})),  // button 1 down
             timeout(),
             unplug(),
         }},
        absent(),
        absent(),
        {true, {report({0x01, 0x00, 0x00, 0x01, 0x00, 0x06}), report({0x01, 0x00, 0x00, 0x01, 0x00, 0x07})}},
    };
    run();
    // The button held across the unplug is not reported again; its release is.
    EXPECT_EQ(events(), (std::vector<std::string>{"connected", "tune 1", "buttons 100", "lost", "connected",
                                                  "buttons 000"}));
    // First opening shows the start-up wish; the replugged knob the last one received.
    EXPECT_EQ(hid_.led_bytes, (Bytes{0x07, 0x06, 0x06}));

    const auto unplugged_at = t0_ + 20ms;
    ASSERT_EQ(repaint_times_.size(), 6u);
    EXPECT_EQ(repaint_times_[3], unplugged_at);  // "lost" at once
    ASSERT_EQ(hid_.open_times.size(), 4u);
    EXPECT_EQ(hid_.open_times[1], unplugged_at + 1s);
    EXPECT_EQ(hid_.open_times[2], unplugged_at + 3s);
    EXPECT_EQ(hid_.open_times[3], unplugged_at + 5s);
    EXPECT_EQ(repaint_times_[4], unplugged_at + 5s);

    const std::vector<std::string> around_unplug(hid_.log.begin() + 4, hid_.log.begin() + 12);
    EXPECT_EQ(around_unplug, (std::vector<std::string>{"read error", "close", "prepare", "open failed", "prepare",
                                                       "open failed", "prepare", "open"}));
}

TEST_F(KnobThread, LedReportsFollowTheWishesOnePerTurn) {
    Attempt a{true,
              {
                  timeout(wish({true, false, false, true})),
                  timeout(wish({false, false, false, false})),
                  timeout([this] {
                      wish({true, true, true, true})();
                      wish({false, false, false, true})();  // queued behind: the next turn takes it
                  }),
                  timeout(),
                  timeout(),
              },
              -1};  // every write fails: the thread goes on and does not repeat them
    hid_.attempts = {std::move(a)};
    run();
    EXPECT_EQ(hid_.led_bytes, (Bytes{0x07, 0x06, 0x0F, 0x00, 0x07}));
    EXPECT_EQ(events(), (std::vector<std::string>{"connected"}));
}

// The program joins the thread as it ends, knob or no knob.
TEST_F(KnobThread, EndsOnClosedLedChannelWhileTheKnobIsAbsent) {
    hid_.prepare_results = {false, true};
    hid_.attempts = {absent(), {true, {report({0x01, 0x02, 0x00, 0x01, 0x00, 0x07})}}};
    close_leds();  // the App is gone while the knob is still absent
    run();
    EXPECT_EQ(hid_.log, (std::vector<std::string>{"prepare failed"}));
    EXPECT_TRUE(hid_.open_times.empty());
    EXPECT_TRUE(events().empty());
}

// Each open attempt lists the HID devices once (the library's start lists
// nothing): an absent knob costs one scan every 2 s.
TEST_F(KnobThread, AbsentKnobIsSearchedAtMostOnceEvery2s) {
    for (int i = 0; i < 30; ++i) hid_.attempts.push_back(absent());
    hid_.attempts.push_back({true, {}});
    run();
    ASSERT_EQ(hid_.open_times.size(), 31u);
    EXPECT_EQ(hid_.open_times.front(), t0_);
    for (std::size_t i = 1; i < hid_.open_times.size(); ++i)
        EXPECT_EQ(hid_.open_times[i] - hid_.open_times[i - 1], platform::Duration(2s)) << i;
    EXPECT_EQ(events(), (std::vector<std::string>{"connected"}));
}

TEST_F(KnobThread, GoneGuiDoesNotStopTheKnob) {
    knob_rx_.reset();
    hid_.attempts = {{true, {report({0x01, 0x01, 0x00, 0x01, 0x00, 0x06}), timeout(wish({true, false, false, true}))}}};
    run();
    EXPECT_EQ(hid_.led_bytes, (Bytes{0x07, 0x06}));
    EXPECT_EQ(repaint_times_.size(), 3u);
}

// The knob thread and the GUI's frames together: the frames run between the
// knob's reads, as the GUI would after each repaint request.
class KnobAndGui : public KnobThread {
protected:
    KnobAndGui() {
        app.knob_receiver.emplace(std::move(knob_rx_));
        app.led_sender = std::move(led_tx_);
        led_tx_.reset();
        hid_.on_script_end = [this] { app.led_sender.reset(); };  // the App goes away
        commands_.attach_sender(app);
        app.link_running = true;
        app.radio_answered = true;
        app.frequency = 7'074'000;
        app.vfo_step = 100;
    }
    // A read of nothing, then a GUI frame, with what the App was then.
    Read gui_frame() {
        return timeout([this] {
            handle_knob_events(app, ctx_);
            seen_.push_back({app.frequency, app.transmitting, app.active_vfo, app.tuner, app.knob_connected});
        });
    }
    struct Seen {
        std::uint64_t frequency;
        bool transmitting;
        std::uint8_t vfo;
        bool tuner, knob;
        bool operator==(const Seen&) const = default;
    };
    std::vector<RadioCommand> sent() {
        return commands_.sent();
    }

    App app;
    platform::gui::FakeGuiContext ctx_{clock_};
    testsupport::CommandTap commands_;
    std::vector<Seen> seen_;
};

TEST_F(KnobAndGui, ReportsTuneKeySwapAndLightTheLeds) {
    hid_.attempts = {
        {true,
         {
             gui_frame(),
             report({0x01, 0x03, 0x00, 0x01, 0x00, 0x07}),  // three steps up
             report({0x01, 0x01, 0x00, 0x02, 0x00, 0x07}),  // one back
             gui_frame(),
             report({0x01, 0x00, 0x00, 0x01, 0x00, 0x06}),  // button 1 down: transmit
             gui_frame(),
             report({0x01, 0x00, 0x00, 0x01, 0x00, 0x05}),  // 1 up, 2 down: the other VFO
             report({0x01, 0x00, 0x00, 0x01, 0x00, 0x07}),
             report({0x01, 0x00, 0x00, 0x01, 0x00, 0x03}),  // 3 down: the tuner
             gui_frame(),
             unplug(),
         }},
        {true, {gui_frame(), gui_frame()}},
    };
    run();
    EXPECT_EQ(seen_, (std::vector<Seen>{{7'074'000, false, 0, false, true},
                                        {7'074'200, false, 0, false, true},
                                        {7'074'200, true, 0, false, true},
                                        {7'074'200, false, 1, true, true},
                                        {7'074'200, false, 1, true, true},  // lost and back before this frame
                                        {7'074'200, false, 1, true, true}}));
    using Tag = RadioCommand::Tag;
    EXPECT_EQ(sent(), (std::vector<RadioCommand>{RadioCommand::with_switch(Tag::SetPtt, true),
                                                 RadioCommand::with_switch(Tag::SetPtt, false),
                                                 RadioCommand::with_value(Tag::SelectVfo, 1),
                                                 RadioCommand::with_switch(Tag::SetTuner, true)}));
    // Start-up (link lit), the App's link state, transmit lit, transmit off; the
    // replugged knob gets the last wish, then the App's loss (link dark) and return.
    EXPECT_EQ(hid_.led_bytes, (Bytes{0x07, 0x07, 0x06, 0x07, 0x07, 0x0F, 0x07}));
}

TEST(Rc28Hidapi, AbsentKnobFailsWithAText) {
    auto& hid = hidapi_library();
    if (!hid.prepare()) GTEST_SKIP() << "no HID library on this machine";
    EXPECT_TRUE(hid.prepare());  // a second start is harmless
    std::string error;
    auto dev = hid.open(kRc28VendorId, kRc28ProductId, error);
    if (dev) GTEST_SKIP() << "an RC-28 is attached";
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quorvan
