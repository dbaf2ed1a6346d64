#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "console_tap.hpp"
#include "gui/app/audio/bridge_callbacks.hpp"
#include "gui/app/audio/bridge_path.hpp"
#include "platform/clock.hpp"
#include "poll_until.hpp"

namespace quorvan {
namespace {

using platform::SampleFormat;

TEST(BridgeConversions, EdgesOfEachFormat) {
    EXPECT_FLOAT_EQ(sample_to_float(std::int16_t{32767}), 1.0f);
    EXPECT_FLOAT_EQ(sample_to_float(std::int16_t{-32768}), -1.0000305f);
    EXPECT_FLOAT_EQ(sample_to_float(std::uint16_t{32767}), 0.0f);
    EXPECT_FLOAT_EQ(sample_to_float(std::uint16_t{65535}), 1.0000305f);
    EXPECT_FLOAT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
    EXPECT_EQ(sample_to_float(0.75f), 0.75f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        std::int16_t s;
        std::uint16_t u;
    };
    const Case cases[] = {
        {1.0f, 32767, 65534},  {0.5f, 16383, 49150},   {0.0f, 0, 32767},     {-1.0f, -32767, 0},
        {1.5f, 32767, 65535},  {-1.5f, -32768, 0},     {nan, 0, 0},          {inf, 32767, 65535},
        {-inf, -32768, 0},     {1e30f, 32767, 65535},  {-0.00001f, 0, 32766},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_to_i16(c.v), c.s) << c.v;
        EXPECT_EQ(float_to_u16(c.v), c.u) << c.v;
    }
}

platform::AudioConfig config(std::uint32_t rate, std::uint16_t channels, SampleFormat format) {
    return {rate, channels, format};
}

// A path that plays from its first frame, so that a case shows the mapping alone.
BridgeMarks no_cushion() { return {std::chrono::microseconds(1), std::chrono::seconds(1)}; }

TEST(BridgeCallbacks, PlaybackBeforeTheCushionIsSilenceOfEachFormat) {
    BridgePath path(config(48000, 1, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
    std::vector<float> some(path.target_frames() - 1, 0.5f);
    on_rx_capture(path, some.data(), some.size());
    std::vector<float> f(4, 9.0f);
    std::vector<std::int16_t> s(4, 9);
    std::vector<std::uint16_t> u(4, 9);
    on_monitor_playback(path, f.data(), f.size());
    on_tx_playback(path, s.data(), s.size());
    on_monitor_playback(path, u.data(), u.size());
    EXPECT_EQ(f, std::vector<float>(4, 0.0f));
    EXPECT_EQ(s, std::vector<std::int16_t>(4, 0));
    EXPECT_EQ(u, std::vector<std::uint16_t>(4, 32767));
    EXPECT_EQ(path.queued_frames(), some.size());
}

// Channel 0 feeds every playback channel unless the counts match; a frame is
// never split, so left and right never swap.
TEST(BridgeCallbacks, ChannelsMapFrameByFrame) {
    {
        BridgePath path(config(48000, 1, SampleFormat::I16), config(48000, 2, SampleFormat::I16), no_cushion());
        const std::int16_t mono[] = {32767, -32767, 0};
        on_rx_capture(path, mono, 3);
        std::int16_t stereo[6];
        on_monitor_playback(path, stereo, 6);
        EXPECT_EQ(std::vector<std::int16_t>(stereo, stereo + 6),
                  (std::vector<std::int16_t>{32767, 32767, -32767, -32767, 0, 0}));
    }
    {
        // Opposite-phase channels: a downmix would cancel them.
        BridgePath path(config(48000, 2, SampleFormat::U16), config(48000, 1, SampleFormat::F32), no_cushion());
        const std::uint16_t stereo[] = {65534, 0, 0, 65534};
        on_mic_capture(path, stereo, 4);
        float mono[2];
        on_tx_playback(path, mono, 2);
        EXPECT_EQ(std::vector<float>(mono, mono + 2), (std::vector<float>{1.0f, -1.0f}));
    }
    {
        BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32), no_cushion());
        const float in[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};  // the cut frame at the end is dropped
        on_rx_capture(path, in, 5);
        float out[6];
        on_monitor_playback(path, out, 5);  // a cut slot is silence, not the next frame's left
        EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f}));
        on_rx_capture(path, in, 4);
        on_monitor_playback(path, out, 6);  // an underrun: whole frames of silence
        EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f}));
        EXPECT_EQ(path.underruns(), 1u);
    }
}

// After an underrun the playback waits for the cushion again, then plays on
// from where the capture is.
TEST(BridgePathTest, AnUnderrunWaitsForTheCushionAgain) {
    BridgePath path(config(48000, 1, SampleFormat::F32), config(48000, 1, SampleFormat::F32));
    const std::size_t target = path.target_frames();
    EXPECT_EQ(target, 1920u);  // 40 ms
    std::vector<float> in(target + 480, 0.25f), out(480);
    on_rx_capture(path, in.data(), target);
    on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(out, std::vector<float>(480, 0.0f)) << "the cushion stays beyond the period taken";
    on_rx_capture(path, in.data(), 480);
    on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(out, std::vector<float>(480, 0.25f));
    EXPECT_EQ(path.queued_frames(), target);
    for (int i = 0; i < 5; ++i) on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(path.underruns(), 1u);
    EXPECT_EQ(path.queued_frames(), 0u);
    on_rx_capture(path, in.data(), 480);
    on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(out, std::vector<float>(480, 0.0f));
    EXPECT_EQ(path.queued_frames(), 480u);
}

// A late playback period leaves a backlog the sound server asks for right
// after: only a delay that stays above the high mark for a second is dropped.
TEST(BridgePathTest, ADelayAboveTheHighMarkForASecondIsDroppedDownToTheTarget) {
    BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
    EXPECT_EQ(path.high_frames(), 5760u);  // 120 ms
    std::vector<float> period(960);
    for (std::size_t i = 0; i < period.size(); ++i) period[i] = static_cast<float>(i % 2);  // left 0, right 1
    std::vector<float> out(960);
    for (int i = 0; i < 5; ++i) on_rx_capture(path, period.data(), period.size());
    on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(path.queued_frames(), path.target_frames());
    for (int i = 0; i < 10; ++i) on_rx_capture(path, period.data(), period.size());  // a burst while playing
    EXPECT_EQ(path.queued_frames(), 6720u);
    // The second the cushion began is not above the mark; the next one is.
    for (int i = 0; i < 199; ++i) {
        on_monitor_playback(path, out.data(), out.size());
        on_rx_capture(path, period.data(), period.size());
    }
    EXPECT_EQ(path.dropped_frames(), 0u);
    on_monitor_playback(path, out.data(), out.size());
    EXPECT_EQ(path.dropped_frames(), 6720u - path.target_frames() - 480);
    EXPECT_EQ(path.queued_frames(), path.target_frames());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<float>(i % 2)) << i;
    EXPECT_EQ(path.underruns(), 0u);

    // A playback that stopped consuming: the capture never waits, it drops.
    for (int i = 0; i < 100; ++i) on_rx_capture(path, period.data(), period.size());
    EXPECT_GT(path.dropped_frames(), 6240u);
    EXPECT_LT(path.queued_frames(), 48000u * 2 / 5);  // bounded well under a second
}

// SDL asks for the playback's first period at once, then the playback card
// starts taking only later than the capture card delivers (a sound server
// that starts its two cards apart). What the capture queued meanwhile is
// skipped when the playback starts: the delay is the cushion from the first
// period on, and no drop cuts the sound a second later.
TEST(BridgePathTest, APlaybackThatStartsLateSkipsWhatTheCaptureQueuedMeanwhile) {
    using ns = std::chrono::nanoseconds;
    for (const ns gap : {ns(0), ns(25'000'000), ns(150'000'000), ns(375'000'000)}) {
        BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
        platform::FakeClock clock;
        const auto start = clock.now();
        const ns capture_period(1024 * 1000000000LL / 48000), playback_period(2048 * 1000000000LL / 48000);
        auto next_capture = start, next_playback = start + gap;
        std::vector<float> in(2048, 0.5f), out(4096);
        on_monitor_playback(path, out.data(), out.size());
        std::size_t worst = 0, cut = 0;
        std::uint64_t dropped_before = 0;
        bool playing = false;
        while (clock.now() - start < std::chrono::seconds(10)) {
            if (next_capture <= next_playback) {
                clock.advance(next_capture - clock.now());
                on_rx_capture(path, in.data(), in.size());
                next_capture += capture_period;
            } else {
                clock.advance(next_playback - clock.now());
                on_monitor_playback(path, out.data(), out.size());
                if (!playing && out[0] != 0.0f) {
                    playing = true;
                    dropped_before = path.dropped_frames();  // a full channel before any playback: unavoidable
                }
                if (playing) {
                    worst = std::max(worst, path.queued_frames());
                    cut += static_cast<std::size_t>(std::count(out.begin(), out.end(), 0.0f));
                }
                next_playback += playback_period;
            }
        }
        const double gap_ms = std::chrono::duration<double, std::milli>(gap).count();
        EXPECT_TRUE(playing) << gap_ms;
        EXPECT_LE(worst, path.target_frames() + 1024) << gap_ms;
        EXPECT_EQ(path.dropped_frames(), dropped_before) << gap_ms;
        EXPECT_EQ(path.underruns(), 0u) << gap_ms;
        EXPECT_EQ(cut, 0u) << gap_ms;
    }
}

TEST(BridgePathTest, ConvertsTheRateKeepingThePitch) {
    BridgePath path(config(44100, 1, SampleFormat::I16), config(48000, 2, SampleFormat::F32));
    std::vector<std::int16_t> in(441);
    std::vector<float> out(960), left;
    std::size_t phase = 0;
    for (int period = 0; period < 200; ++period) {  // 2 s
        for (auto& s : in) s = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000 * phase++ / 44100.0));
        on_rx_capture(path, in.data(), in.size());
        on_monitor_playback(path, out.data(), out.size());
        for (std::size_t i = 0; i < out.size(); i += 2) {
            ASSERT_EQ(out[i], out[i + 1]);
            left.push_back(out[i]);
        }
    }
    EXPECT_EQ(path.underruns(), 0u);
    EXPECT_LT(path.queued_frames(), path.high_frames());
    // The last second at 48000 Hz: 1000 zero-crossing pairs, give or take one.
    int rises = 0;
    for (std::size_t i = left.size() - 48000; i < left.size(); ++i) rises += left[i - 1] < 0 && left[i] >= 0;
    EXPECT_NEAR(rises, 1000, 1);
}

// Two cards on two clocks: both report 48000 Hz, the playback's runs at 47950
// Hz (and the other way round). A fake clock orders the periods: the delay
// after 60 s is under the high mark, and over three minutes it stays bounded.
TEST(BridgePathTest, ClockDriftKeepsTheDelayUnderTheHighMark) {
    struct Case {
        double capture_hz, playback_hz;
    };
    for (const Case c : {Case{48000, 47950}, Case{47950, 48000}}) {
        BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
        platform::FakeClock clock;
        const auto start = clock.now();
        const auto period = [](double hz) { return std::chrono::nanoseconds(std::llround(480 / hz * 1e9)); };
        auto next_capture = start + period(c.capture_hz) / 3, next_playback = start + period(c.playback_hz);
        std::vector<float> in(960, 0.5f), out(960);
        std::size_t worst = 0, partial = 0, at_60 = 0;
        bool past_60 = false;
        while (clock.now() - start < std::chrono::seconds(180)) {
            if (next_capture <= next_playback) {
                clock.advance(next_capture - clock.now());
                on_rx_capture(path, in.data(), in.size());
                next_capture += period(c.capture_hz);
            } else {
                clock.advance(next_playback - clock.now());
                on_monitor_playback(path, out.data(), out.size());
                for (std::size_t i = 0; i < out.size(); i += 2) partial += out[i] != out[i + 1];
                next_playback += period(c.playback_hz);
            }
            worst = std::max(worst, path.queued_frames());
            if (!past_60 && clock.now() - start >= std::chrono::seconds(60)) {
                past_60 = true;
                at_60 = path.queued_frames();
            }
        }
        std::printf("capture %.0f Hz, playback %.0f Hz: delay %.1f ms after 60 s, %.1f ms after 180 s, worst "
                    "%.1f ms; %llu frames dropped, %llu underruns\n",
                    c.capture_hz, c.playback_hz, at_60 / 48.0, path.queued_frames() / 48.0, worst / 48.0,
                    static_cast<unsigned long long>(path.dropped_frames()),
                    static_cast<unsigned long long>(path.underruns()));
        EXPECT_LT(at_60, path.high_frames()) << c.capture_hz;
        // Two periods over: a second above the mark before the drop.
        EXPECT_LE(worst, path.high_frames() + 960) << c.capture_hz;
        EXPECT_LT(path.queued_frames(), path.high_frames()) << c.capture_hz;
        EXPECT_EQ(partial, 0u);
        if (c.capture_hz > c.playback_hz) {
            EXPECT_GE(path.dropped_frames(), 1u);  // the delay outgrew the cushion
            EXPECT_EQ(path.underruns(), 0u);
        } else {
            EXPECT_EQ(path.dropped_frames(), 0u);
            EXPECT_GE(path.underruns(), 1u);  // the cushion ran dry and filled again
            EXPECT_LE(path.underruns(), 5u);  // every 38 s: 40 ms of cushion at 50 frames a second
        }
    }
}

// One clock, the layer's buffer sizes (1024 frames of capture, 2048 of
// playback at 48 kHz) and stream threads that come late by up to 30 ms, each
// catching up at once: over 60 s the delay does not creep, nothing is dropped
// and the cushion never runs dry.
TEST(BridgePathTest, LateCallbacksOnOneClockKeepTheDelayFor60Seconds) {
    BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
    using ns = std::chrono::nanoseconds;
    const ns capture_period(1024 * 1000000000LL / 48000), playback_period(2048 * 1000000000LL / 48000);
    std::uint32_t seed = 12345;
    const auto late = [&] {
        seed = seed * 1664525u + 1013904223u;
        return ns((seed >> 8) % 30000000);
    };
    ns ideal_capture{0}, ideal_playback = playback_period, capture_at{0}, playback_at = playback_period;
    std::vector<float> in(2048, 0.5f), out(4096);
    double first_second = 0, last_second = 0;
    int first_n = 0, last_n = 0;
    const ns end = std::chrono::seconds(60);
    while (playback_at < end) {
        if (capture_at <= playback_at) {
            on_rx_capture(path, in.data(), in.size());
            ideal_capture += capture_period;
            capture_at = std::max(capture_at, ideal_capture + late());
        } else {
            on_monitor_playback(path, out.data(), out.size());
            const double ms = static_cast<double>(path.queued_frames()) / 48.0;
            if (playback_at >= std::chrono::seconds(1) && playback_at < std::chrono::seconds(2)) first_second += ms, ++first_n;
            if (playback_at >= end - std::chrono::seconds(1)) last_second += ms, ++last_n;
            ideal_playback += playback_period;
            playback_at = std::max(playback_at, ideal_playback + late());
        }
    }
    first_second /= first_n;
    last_second /= last_n;
    std::printf("queued after playback: %.1f ms in the second second, %.1f ms in the last; %llu underruns, "
                "%llu frames dropped\n",
                first_second, last_second, static_cast<unsigned long long>(path.underruns()),
                static_cast<unsigned long long>(path.dropped_frames()));
    EXPECT_LT(std::fabs(last_second - first_second), 50);
    EXPECT_EQ(path.dropped_frames(), 0u);
    EXPECT_EQ(path.underruns(), 0u);
}

// A machine that stood still: the playback's card went on without taking
// what it missed while the capture's delivered it all (60 ms of it stay under
// the high mark), or the capture delivered it all first and the playback
// caught up. What stays queued beyond the cushion is dropped in whole frames
// within two seconds, the sound never runs dry for it, and the delay is back
// where it was.
TEST(BridgePathTest, AStopOfTheMachineLeavesNoLastingDelay) {
    using ns = std::chrono::nanoseconds;
    using std::chrono::milliseconds;
    struct Case {
        milliseconds stop;
        bool playback_catches_up;
    };
    for (const Case c : {Case{milliseconds(60), false}, Case{milliseconds(100), false}, Case{milliseconds(100), true}}) {
        const std::string what = std::to_string(c.stop.count()) + " ms, " +
                                 (c.playback_catches_up ? "both catch up, capture first" : "playback skips the stop");
        SCOPED_TRACE(what);
        BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
        const ns capture_period(1024 * 1000000000LL / 48000), playback_period(2048 * 1000000000LL / 48000);
        const ns stop_at = std::chrono::seconds(5), stop = c.stop;
        const auto stopped = [&](ns t) { return t >= stop_at && t < stop_at + stop; };
        // The capture's card hands over what it took meanwhile at once.
        const auto capture_time = [&](ns ideal) { return stopped(ideal) ? stop_at + stop : ideal; };
        ns capture_ideal{0}, playback_ideal = playback_period;
        const auto playback_time = [&] {
            if (!stopped(playback_ideal)) return playback_ideal;
            if (c.playback_catches_up) return stop_at + stop + ns(1);
            playback_ideal += stop;  // its clock went on where it stopped
            return playback_ideal;
        };
        std::vector<float> in(2048, 0.5f), out(4096);
        std::size_t silent = 0, before = 0, after = 0, worst_after = 0;
        bool playing = false;
        while (playback_ideal < std::chrono::seconds(12)) {
            const ns playback_at = playback_time();
            if (capture_time(capture_ideal) <= playback_at) {
                on_rx_capture(path, in.data(), in.size());
                capture_ideal += capture_period;
            } else {
                on_monitor_playback(path, out.data(), out.size());
                playing = playing || out[0] != 0.0f;
                if (playing) silent += static_cast<std::size_t>(std::count(out.begin(), out.end(), 0.0f));
                const std::size_t queued = path.queued_frames();
                if (playback_at > stop_at - std::chrono::seconds(1) && playback_at < stop_at) before = std::max(before, queued);
                if (playback_at > stop_at + std::chrono::seconds(3)) worst_after = std::max(worst_after, queued);
                if (playback_at > std::chrono::seconds(11)) after = std::max(after, queued);
                playback_ideal += playback_period;
            }
        }
        std::printf("%s: most queued %.1f ms before the stop, %.1f ms from 3 s after it, %.1f ms in the last second; "
                    "%llu frames dropped, %llu underruns\n",
                    what.c_str(), before / 48.0, worst_after / 48.0, after / 48.0,
                    static_cast<unsigned long long>(path.dropped_frames()),
                    static_cast<unsigned long long>(path.underruns()));
        EXPECT_EQ(silent, 0u);
        EXPECT_EQ(path.underruns(), 0u);
        EXPECT_LE(worst_after, before + 1024);
        EXPECT_LE(after, path.target_frames() + path.margin_frames() + 2048);
        if (!c.playback_catches_up) {
            const std::size_t stopped_frames = static_cast<std::size_t>(c.stop.count()) * 48;
            EXPECT_GE(path.dropped_frames() + 2048, stopped_frames);
            EXPECT_LE(path.dropped_frames(), stopped_frames + 2048);
        }
    }
}

TEST(BridgeCallbacks, ErrorLinesAndNoProAudioLine) {
    testsupport::ConsoleTap tap(false);
    on_rx_capture_error("carte son retirée");
    on_monitor_playback_error("a");
    on_mic_capture_error("b");
    on_tx_playback_error("c");
    EXPECT_EQ(tap.err(),
              "Erreur flux capture RX : carte son retirée\nErreur flux écoute PC : a\n"
              "Erreur flux capture micro : b\nErreur flux émission TX : c\n");
    EXPECT_FALSE(enable_pro_audio_scheduling());
    BridgePath path(config(48000, 2, SampleFormat::F32), config(48000, 2, SampleFormat::F32));
    float out[2];
    std::thread([&] { on_tx_playback(path, out, 2); }).join();
    EXPECT_EQ(tap.out(), "");
}

}  // namespace
}  // namespace quorvan
