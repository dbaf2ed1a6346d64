// The keyer's transmit/receive cycle driven frame by frame on a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "command_tap.hpp"
#include "bridge_starts.hpp"
#include "console_tap.hpp"
#include "gui/app/frame_steps.hpp"
#include "gui/app/language.hpp"
#include "gui/keyer/beacon.hpp"
#include "platform/fake_audio_devices.hpp"
#include "platform/gui/fake_context.hpp"

namespace quorvan {
namespace {

using Tag = RadioCommand::Tag;
using std::chrono::milliseconds;

RadioCommand ptt(bool on) { return RadioCommand::with_switch(Tag::SetPtt, on); }
RadioCommand data(bool on) { return RadioCommand::with_switch(Tag::SetDataMode, on); }
using Commands = std::vector<RadioCommand>;

// A sound that answers as told and counts its starts.
struct FakeSound {
    // The outcome of a start is copied from here, but not the playback: a fresh one is made for
    // each start without an error key.
    KeyerSoundStart answer;
    std::vector<std::string> played;
    KeyerSound seam() {
        return [this](const std::string&, const std::string& path) {
            played.push_back(path);
            KeyerSoundStart s;
            s.stream_opened = answer.stream_opened;
            s.error_key = answer.error_key;
            s.error_text = answer.error_text;
            if (!s.error_key) s.playback = KeyerPlayback{std::make_shared<int>(0)};
            return s;
        };
    }
};

// Runs the keyer's cycle without a window: time moves when a test advances the clock, and the tap
// records the commands. press_start() sets the state and sends nothing; the first step() after it
// keys the transmitter.
class Beacon : public ::testing::Test {
protected:
    void SetUp() override {
        tap.attach(app, true);
        slot().tx_duration = 5.0f;
        slot().rx_interval = 10.0f;
        slot().mandatory_data_mode = true;
        start = clock.now();
    }
    KeyerSlot& slot() { return app.keyer.slots[app.keyer.selected_slot]; }
    void press_start() {
        app.keyer.running = true;
        app.keyer.phase = BeaconPhase::Starting;
    }
    void step() { run_beacon_step(app, clock, sound.seam()); }
    // Frames every 50 ms until `until` after the start; the commands of each
    // frame that sent any, by its time in milliseconds.
    std::vector<std::pair<long, Commands>> frames_until(milliseconds until) {
        std::vector<std::pair<long, Commands>> sent;
        // The frame at the end time itself is included, and the clock then stands 50 ms past it.
        // start does not move here, so a second call counts from the same origin.
        while (clock.now() - start <= until) {
            step();
            if (auto c = tap.sent(); !c.empty())
                sent.emplace_back(std::chrono::duration_cast<milliseconds>(clock.now() - start).count(), c);
            clock.advance(milliseconds(50));
        }
        return sent;
    }

    App app;
    testsupport::CommandTap tap;
    platform::FakeClock clock;
    platform::SteadyTime start;
    FakeSound sound;
};

TEST_F(Beacon, TimelineKeysUnkeysAndKeysAgain) {
    press_start();
    const auto sent = frames_until(milliseconds(16000));
    // Transmit ends after 5 s and the next one begins 10 s of receive later, at 15 s. Data mode is
    // requested before each keying and left on in between, so the unkeying at 5000 stands alone.
    const std::vector<std::pair<long, Commands>> expected = {
        {0, {data(true), ptt(true)}},
        {5000, {ptt(false)}},
        {15000, {data(true), ptt(true)}},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(app.is_data_mode);
    EXPECT_TRUE(app.transmitting);
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Transmitting);
    // The frames went on to 16000, so this is the time of the last keying and not of the last
    // step.
    EXPECT_EQ(app.last_user_action, start + milliseconds(15000));

    stop_beacon(app, clock);
    EXPECT_EQ(tap.sent(), (Commands{ptt(false), data(false)}));
    EXPECT_FALSE(app.is_data_mode);
    EXPECT_FALSE(app.transmitting);
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Starting);
    EXPECT_FALSE(app.keyer.playback);
    step();
    EXPECT_TRUE(tap.sent().empty());
}

TEST_F(Beacon, TransmitFlagContradictingThePhaseStopsTheCycle) {
    press_start();
    frames_until(milliseconds(1000));
    tap.sent();
    app.transmitting = false;  // Space bar, RC-28 or the radio unkeyed
    // The phase says transmitting while the flag says not. The step takes that as an end from
    // outside and winds up with the same commands as stop_beacon(), sending PTT off even though
    // the flag is already false.
    step();
    EXPECT_EQ(tap.sent(), (Commands{ptt(false), data(false)}));
    EXPECT_FALSE(app.keyer.running);
    EXPECT_FALSE(app.is_data_mode);

    press_start();
    // start still marks SetUp, so the 7000 counts from there. The clock stood at 1050 when this
    // run began, which ends its transmit phase at 6050 and leaves the last frames in receive.
    frames_until(milliseconds(7000));  // into the receive phase
    ASSERT_EQ(app.keyer.phase, BeaconPhase::Receiving);
    tap.sent();
    app.transmitting = true;
    step();
    EXPECT_EQ(tap.sent(), (Commands{ptt(false), data(false)}));
    EXPECT_FALSE(app.keyer.running);
    EXPECT_FALSE(app.transmitting);
}

TEST_F(Beacon, LinkDownSendsNothingAndTheFlagsFollow) {
    // With the link down the phases and flags advance as usual, but no command goes out, not even
    // from the stop at the end.
    app.link_running = false;
    press_start();
    step();
    EXPECT_TRUE(app.transmitting);
    EXPECT_TRUE(app.is_data_mode);
    clock.advance(milliseconds(5000));
    step();
    EXPECT_FALSE(app.transmitting);
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Receiving);
    stop_beacon(app, clock);
    EXPECT_TRUE(tap.sent().empty());
}

TEST_F(Beacon, WithoutDataModeOnlyTheStopTurnsItOff) {
    slot().mandatory_data_mode = false;
    press_start();
    const auto sent = frames_until(milliseconds(16000));
    const std::vector<std::pair<long, Commands>> expected = {
        {0, {ptt(true)}}, {5000, {ptt(false)}}, {15000, {ptt(true)}}};
    EXPECT_EQ(sent, expected);
    // The cycle did not ask for data mode in this test, so the flag is set by hand; stop_beacon()
    // turns it off regardless of who set it.
    app.is_data_mode = true;
    stop_beacon(app, clock);
    EXPECT_EQ(tap.sent(), (Commands{ptt(false), data(false)}));
    EXPECT_FALSE(app.is_data_mode);
}

TEST_F(Beacon, DurationsTheCycleCannotUseRunOnDefaults) {
    // NaN, minus infinity and a negative number give way to 5 s and 10 s. Zero is used as it
    // stands: each phase ends at the next frame, so PTT drops at 50 and returns at 100.
    const struct {
        float tx, rx;
        long ptt_off_ms, ptt_on_ms;
    } cases[] = {
        {NAN, -1.0f, 5000, 15000},
        {-INFINITY, NAN, 5000, 15000},
        {0.0f, 0.0f, 50, 100},
    };
    for (const auto& c : cases) {
        slot().tx_duration = c.tx;
        slot().rx_interval = c.rx;
        start = clock.now();
        press_start();
        const auto sent = frames_until(milliseconds(c.ptt_on_ms));
        ASSERT_GE(sent.size(), 3u) << c.tx;
        EXPECT_EQ(sent[1], (std::pair<long, Commands>{c.ptt_off_ms, {ptt(false)}})) << c.tx;
        EXPECT_EQ(sent[2].first, c.ptt_on_ms) << c.tx;
        stop_beacon(app, clock);
        tap.sent();
    }
    // A day at most: a stored 1e30 keys for 24 hours without a fault.
    slot().tx_duration = 1e30f;
    press_start();
    step();
    EXPECT_EQ(app.keyer.phase_length, std::chrono::hours(24));
    // The two advances test the edge of the phase: 1 ms before its end the transmitter is still
    // keyed, and at exactly the full length it is released.
    clock.advance(std::chrono::hours(24) - milliseconds(1));
    step();
    EXPECT_TRUE(app.transmitting);
    clock.advance(milliseconds(1));
    step();
    EXPECT_FALSE(app.transmitting);
}

TEST_F(Beacon, OnlyTheFirstPhaseReportsASoundFailure) {
    slot().mp3_path = "  samples/absent.mp3 ";
    // Here the stream opens but the start still fails: the error is shown, yet it does not keep
    // the cycle from transmitting.
    sound.answer.stream_opened = true;
    sound.answer.error_key = "status_error_audio_not_found";
    sound.answer.error_text = "No such file or directory (os error 2)";
    app.keyer.message = "old";
    press_start();
    step();
    const std::string expected = tr(app.language, std::string("status_error_audio_not_found")) +
                                 ": No such file or directory (os error 2)";
    EXPECT_EQ(app.keyer.message, expected);
    EXPECT_FALSE(app.keyer.playback);
    EXPECT_TRUE(app.transmitting);

    // A later phase whose stream opens clears the message and goes on silent.
    frames_until(milliseconds(15000));
    // Two starts, at 0 and at 15000. The sound fails the second time as well, but because its
    // stream opens, the message is cleared rather than set again.
    EXPECT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(app.keyer.phase, BeaconPhase::Transmitting);
    EXPECT_FALSE(app.keyer.message);
    EXPECT_FALSE(app.keyer.playback);

    // A playing phase keeps its playback until the phase ends.
    sound.answer = {};
    stop_beacon(app, clock);
    press_start();
    step();
    EXPECT_TRUE(app.keyer.playback);
    clock.advance(milliseconds(5000));
    step();
    EXPECT_FALSE(app.keyer.playback);

    // No file: no sound asked for.
    stop_beacon(app, clock);
    sound.played.clear();
    slot().mp3_path = " \t";
    press_start();
    step();
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(Beacon, RunningCycleAsksForAFrameEveryFiftyMilliseconds) {
    platform::gui::FakeGuiContext ctx(clock);
    run_beacon_step(app, ctx);
    // A cycle that is not running asks for no repaint, so the keyer costs no extra frames while
    // idle.
    EXPECT_TRUE(ctx.repaints().empty());
    press_start();
    run_beacon_step(app, ctx);
    using Repaint = platform::gui::FakeGuiContext::Repaint;
    EXPECT_EQ(ctx.repaints(), (std::vector<Repaint>{{platform::gui::ROOT_VIEWPORT, milliseconds(50)}}));
    EXPECT_TRUE(app.transmitting);
    stop_beacon(app, clock);
}

// The transmit phases put the keyer's message alone on the air, though keyed
// in data mode: the microphone's bridge stays off; the receive monitor comes
// back between them.
TEST_F(Beacon, TransmitPhasesKeepTheMicrophoneOutAndGiveTheMonitorBack) {
    testsupport::ConsoleTap quiet(false);
    platform::FakeAudioDevices layer;
    layer.inputs.resize(2);
    layer.inputs[0].card.name = "USB Audio CODEC";
    layer.inputs[1].card.name = "Microphone";
    layer.outputs.resize(2);
    layer.outputs[0].card.name = "USB Audio CODEC";
    layer.outputs[1].card.name = "Haut-parleurs";
    app.audio_devices = &layer;
    app.audio_input_device = app.audio_output_device = "USB Audio CODEC";
    app.audio_monitor_device = "Haut-parleurs";
    app.audio_mic_device = "Microphone";
    app.rx_audio_monitor = true;
    testsupport::supervised(app);
    EXPECT_TRUE(app.rx_monitor_bridge);

    press_start();
    step();
    testsupport::supervised(app);
    EXPECT_TRUE(app.transmitting && app.is_data_mode);
    EXPECT_FALSE(app.tx_bridge);
    EXPECT_FALSE(app.rx_monitor_bridge);
    clock.advance(milliseconds(5000));
    step();
    testsupport::supervised(app);
    EXPECT_FALSE(app.tx_bridge);
    // Data mode is still on in the receive phase, so the end of transmitting alone is enough to
    // bring the monitor back.
    EXPECT_TRUE(app.rx_monitor_bridge);
    stop_beacon(app, clock);
    // layer is a local and dies before the fixture's app, which points to it, so the bridges are
    // supervised once more with the link down while the layer still exists.
    app.link_running = false;
    supervise_audio_bridges(app);
}

TEST(BeaconProgress, CountsDownAndNeverDividesByZero) {
    KeyerState k;
    const platform::SteadyTime t0{std::chrono::hours(1)};
    k.phase_started = t0;
    k.phase_length = std::chrono::seconds(5);
    // Elapsed time is held between zero and the phase length: at 6 s of 5 nothing remains and the
    // fraction stays 1, and 100 ms before the start counts as no time passed.
    const struct {
        platform::Duration at;
        float remaining, fraction;
    } cases[] = {
        {milliseconds(0), 5.0f, 0.0f},
        {milliseconds(2500), 2.5f, 0.5f},
        {milliseconds(6000), 0.0f, 1.0f},
        {-milliseconds(100), 5.0f, 0.0f},  // a clock that reads earlier
    };
    for (const auto& c : cases) {
        const PhaseProgress p = phase_progress(k, t0 + c.at);
        EXPECT_FLOAT_EQ(p.remaining, c.remaining);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction);
    }
    // A phase of no length counts as finished, where 0 / 0 would give NaN.
    k.phase_length = platform::Duration::zero();
    const PhaseProgress p = phase_progress(k, t0);
    EXPECT_EQ(p.fraction, 1.0f);
    EXPECT_EQ(p.remaining, 0.0f);
}

}  // namespace
}  // namespace quorvan
