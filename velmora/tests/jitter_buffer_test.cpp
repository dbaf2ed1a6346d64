#include "main/jitter_buffer.hpp"
#include "main/voice_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {
VoiceFrame filled(float v) {
    VoiceFrame f;
    f.fill(v);
    return f;
}
}  // namespace

TEST(FrameQueue, HoldsWholeFramesAndDropsTheNewestWhenFull) {
    FrameQueue q(3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q.push(filled(static_cast<float>(i))), i < 3) << i;
    EXPECT_EQ(q.size(), 3u);
    VoiceFrame f;
    for (float want : {0.f, 1.f, 2.f}) {
        ASSERT_TRUE(q.pop(f));
        EXPECT_EQ(f.front(), want);
        EXPECT_EQ(f.back(), want);
    }
    EXPECT_FALSE(q.pop(f));
    const float shorter[] = {0.5f, 0.5f};
    ASSERT_TRUE(q.push(shorter));
    ASSERT_TRUE(q.pop(f));
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.f) << "a short decode is padded to a whole frame";
}

TEST(JitterEstimator, TargetFollowsTheSpreadOfArrivalsAndComesBackWhenCalm) {
    platform::FakeClock clock;
    JitterEstimator j;
    const auto start = clock.now();
    std::uint64_t seq = 0;
    auto send_steady = [&](int frames, std::chrono::microseconds wobble) {
        for (int i = 0; i < frames; ++i, ++seq)
            j.arrived(seq, start + FRAME_DURATION * static_cast<int>(seq) + (seq % 2 ? wobble : 0us));
    };
    EXPECT_EQ(j.target_frames(), 1u);
    send_steady(200, 3ms);
    EXPECT_EQ(j.target_frames(), 1u) << "a steady link keeps the playback shallow";
    // A stall of 200 ms, then the ten frames at once.
    const auto burst_at = start + FRAME_DURATION * static_cast<int>(seq + 10);
    for (int i = 0; i < 10; ++i, ++seq) j.arrived(seq, burst_at);
    EXPECT_EQ(j.target_frames(), 11u);
    send_steady(150, 3ms);  // 3 s: still within the window
    EXPECT_EQ(j.target_frames(), 11u);
    send_steady(60, 3ms);
    EXPECT_EQ(j.target_frames(), 1u) << "four calm seconds later";
    // Packets that bunch without end are held back by no more than the queue.
    for (int i = 0; i < 50; ++i, ++seq) j.arrived(seq, start + FRAME_DURATION * static_cast<int>(seq) + (i % 2 ? 2s : 0s));
    EXPECT_EQ(j.target_frames(), PLAYBACK_RING_FRAMES - 1);
}

namespace {
// What the sequencer hands on, as sequence numbers; -1 for a concealed frame.
struct Seq {
    FrameSequencer s;
    std::vector<long> out;
    void push(std::uint64_t n, std::size_t may_hold) {
        const Bytes b = {static_cast<std::uint8_t>(n)};
        s.push(n, b, may_hold, [&](std::span<const std::uint8_t> d) { out.push_back(d.empty() ? -1 : d[0]); });
    }
};
}  // namespace

TEST(FrameSequencer, PutsFramesBackInOrderAndConcealsOnlyWhatIsLost) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::size_t>> pushes;  // sequence, frames the queue may hold
        std::vector<long> want;
    } cases[] = {
        {"in order", {{5, 0}, {6, 0}, {7, 0}}, {5, 6, 7}},
        {"swapped, time to wait", {{0, 0}, {2, 2}, {1, 2}, {3, 2}}, {0, 1, 2, 3}},
        {"swapped, no time to wait", {{0, 0}, {2, 0}, {1, 0}, {3, 0}}, {0, -1, 2, 3}},
        {"lost, found by the next ones", {{0, 0}, {2, 1}, {3, 1}}, {0, -1, 2, 3}},
        {"duplicate and late", {{0, 0}, {1, 0}, {1, 0}, {0, 0}, {2, 0}}, {0, 1, 2}},
        {"long loss: two concealed", {{0, 0}, {9, 0}}, {0, -1, -1, 9}},
        {"peer restarted", {{200, 0}, {201, 0}, {0, 0}, {1, 0}}, {200, 201, 0, 1}},
        {"held no longer than three", {{0, 0}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}, {0, -1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        Seq s;
        for (auto [n, hold] : c.pushes) s.push(n, hold);
        EXPECT_EQ(s.out, c.want) << c.name;
    }
}

namespace {
struct PlayoutRig {
    std::shared_ptr<FrameQueue> q = std::make_shared<FrameQueue>();
    Playout p{q};
    // Plays `n` samples; counts the silent ones.
    std::size_t play(std::size_t n) {
        std::size_t silent = 0;
        float v;
        for (std::size_t i = 0; i < n; ++i)
            if (!p.next(v)) ++silent;
        return silent;
    }
};
}  // namespace

TEST(Playout, StartsAtTheTargetDepthAndAfterRunningDryGoesOnWithTheNextFrame) {
    PlayoutRig r;
    r.q->target_frames = 3;
    r.q->push(filled(0.5f));
    r.q->push(filled(0.5f));
    EXPECT_EQ(r.play(480), 480u) << "two frames are not enough to start";
    r.q->push(filled(0.5f));
    EXPECT_EQ(r.play(3 * FRAME_SAMPLES), 0u);
    EXPECT_EQ(r.play(480), 480u);
    EXPECT_EQ(r.q->underruns.load(), 1u);
    r.q->push(filled(0.5f));
    EXPECT_EQ(r.play(480), 0u) << "a late frame is played as soon as it comes";
    EXPECT_EQ(r.q->longest_dry_samples.load(), 480u);
}

TEST(Playout, ShedsUnusedFramesInQuietAndCutsVoiceOnlyForMoreThanOne) {
    struct Case {
        const char* name;
        std::size_t standing;  // frames in the queue beyond the one coming in per frame played
        float level;
        bool shed;
    } cases[] = {
        {"one frame too many, voice", 1, 0.5f, false},
        {"one frame too many, quiet", 1, 0.001f, true},
        {"a burst standing, voice", 10, 0.5f, true},
    };
    for (const auto& c : cases) {
        PlayoutRig r;
        r.q->target_frames = 1;
        for (std::size_t i = 0; i < c.standing; ++i) r.q->push(filled(c.level));
        for (int i = 0; i < 150; ++i) {
            r.q->push(filled(c.level));
            EXPECT_EQ(r.play(FRAME_SAMPLES), 0u) << c.name;
        }
        EXPECT_EQ(r.q->dropped_quiet.load() > 0, c.shed) << c.name;
        // In voice one unused frame is left rather than cut.
        if (c.shed) EXPECT_LE(r.q->size(), c.level < Playout::QUIET_PEAK ? 1u : 2u) << c.name;
        EXPECT_EQ(r.q->underruns.load(), 0u) << c.name;
    }
}

namespace {
struct Arrival {
    int at_ms;
    std::uint64_t sequence;
};
// The datagrams of a busy internet path, in arrival order: 40 ms of delay
// give or take 20 ms (packets overtake one another) and 1% loss.
std::vector<Arrival> jittery_lossy_arrivals(int seconds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay_ms(20, 60);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<Arrival> arrivals;
    for (std::uint64_t seq = 0; seq < static_cast<std::uint64_t>(seconds) * 50; ++seq)
        if (percent(random) != 0) arrivals.push_back({static_cast<int>(seq) * 20 + delay_ms(random), seq});
    std::stable_sort(arrivals.begin(), arrivals.end(), [](auto& a, auto& b) { return a.at_ms < b.at_ms; });
    return arrivals;
}
}  // namespace

// That path simulated on a fake clock. After the first seconds, in which the
// depth is learned, no gap is as long as one concealed frame: a lost frame is
// concealed, a late one costs its lateness.
TEST(JitterBuffer, AJitteryLossyLinkPlaysWithoutGaps) {
    constexpr int SECONDS = 60;
    const auto arrivals = jittery_lossy_arrivals(SECONDS);
    platform::FakeClock clock;
    const auto start = clock.now();
    auto q = std::make_shared<FrameQueue>();
    Playout playout{q};
    FrameReceiver receiver;
    std::size_t concealed = 0, next_arrival = 0, silent_run = 0, longest_silence = 0;
    for (int ms = 0; ms < SECONDS * 1000; ++ms) {
        for (; next_arrival < arrivals.size() && arrivals[next_arrival].at_ms <= ms; ++next_arrival) {
            const Bytes opus = {1};
            receiver.push(*q, arrivals[next_arrival].sequence, opus, start + std::chrono::milliseconds(ms),
                          [&](std::span<const std::uint8_t> d) {
                              if (d.empty()) ++concealed;
                              q->push(filled(d.empty() ? 0.25f : 0.5f));
                          });
        }
        if (ms % 10 == 9) {  // the sound card takes 10 ms at a time
            float v;
            for (int i = 0; i < 480; ++i) {
                silent_run = playout.next(v) ? 0 : silent_run + 1;
                if (ms > 5000) longest_silence = std::max(longest_silence, silent_run);
            }
        }
    }
    std::printf("longest silence %zu samples, %llu underruns, %zu concealed, target %zu\n", longest_silence,
                static_cast<unsigned long long>(q->underruns.load()), concealed, q->target_frames.load());
    EXPECT_LT(longest_silence, FRAME_SAMPLES) << "no gap as long as one concealed frame";
    EXPECT_GT(concealed, 10u);
    EXPECT_LT(concealed, 60u) << "packets that overtook others are played, not concealed";
    EXPECT_LE(q->target_frames.load(), 4u) << "no deeper than the jitter asks";
}

// A 1 kHz tone through the codec on that path, played 40 ms at a time as the
// sound card takes it. The decoder's concealment of a lost frame fades a
// steady tone, but never 20 dB under its level for as long as a frame;
// silence does.
TEST(JitterBuffer, AToneThroughTheCodecOnAJitteryLossyLinkHasNoGapLongerThanAFrame) {
    constexpr int SECONDS = 30;
    VoiceEncoder encoder;
    std::vector<Bytes> packets;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    for (int n = 0; n < SECONDS * 50; ++n) {
        VoiceFrame f;
        for (std::size_t i = 0; i < FRAME_SAMPLES; ++i)
            f[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(n * FRAME_SAMPLES + i) / 48000));
        const int bytes = encoder.encode(f, opus);
        ASSERT_GT(bytes, 0);
        packets.emplace_back(opus.begin(), opus.begin() + bytes);
    }
    const auto arrivals = jittery_lossy_arrivals(SECONDS);

    platform::FakeClock clock;
    const auto start = clock.now();
    auto q = std::make_shared<FrameQueue>();
    Playout playout{q};
    FrameReceiver receiver;
    VoiceDecoder decoder;
    std::array<float, FRAME_SAMPLES> pcm;
    std::vector<float> window_peaks;  // of 2.5 ms each, from the fifth second on
    constexpr int WINDOW = 120;
    std::size_t next_arrival = 0;
    for (int ms = 0; ms < SECONDS * 1000; ++ms) {
        for (; next_arrival < arrivals.size() && arrivals[next_arrival].at_ms <= ms; ++next_arrival) {
            const auto seq = arrivals[next_arrival].sequence;
            receiver.push(*q, seq, packets[seq], start + std::chrono::milliseconds(ms),
                          [&](std::span<const std::uint8_t> d) {
                              const int got = decoder.decode(d, pcm);
                              if (got > 0) q->push(std::span<const float>(pcm.data(), static_cast<std::size_t>(got)));
                          });
        }
        if (ms % 40 == 39) {
            for (int w = 0; w < 40 * 48 / WINDOW; ++w) {
                float peak = 0.f, v;
                for (int i = 0; i < WINDOW; ++i) {
                    playout.next(v);
                    peak = std::max(peak, std::fabs(v));
                }
                if (ms > 5000) window_peaks.push_back(peak);
            }
        }
    }
    auto sorted = window_peaks;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const float median = sorted[sorted.size() / 2];
    std::size_t run = 0, longest = 0;
    for (float p : window_peaks) {
        run = p < median / 10 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::printf("median level %.3f, longest gap %.1f ms\n", median, 2.5 * static_cast<double>(longest));
    EXPECT_NEAR(median, 0.5f, 0.1f);
    EXPECT_LE(longest * WINDOW, FRAME_SAMPLES) << "no gap longer than one concealed frame";
}
