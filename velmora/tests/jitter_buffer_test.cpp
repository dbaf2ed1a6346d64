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
constexpr float TONE = 0.5f;

// Opus packets of a 1 kHz tone at `level`, numbered from 0 (one encoder, as a peer sends them).
std::vector<Bytes> tone_packets(int count, float level = TONE, double phase = 0) {
    VoiceEncoder encoder;
    std::vector<Bytes> packets;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    for (int n = 0; n < count; ++n) {
        VoiceFrame f;
        for (std::size_t i = 0; i < FRAME_SAMPLES; ++i)
            f[i] = level * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(n * FRAME_SAMPLES + i) / 48000 + phase));
        const int bytes = encoder.encode(f, opus);
        packets.emplace_back(opus.begin(), opus.begin() + std::max(bytes, 0));
    }
    return packets;
}
}  // namespace

TEST(FrameQueue, HoldsWholePacketsAndDropsTheNewestWhenFull) {
    FrameQueue q(3);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(q.push(10 + i, Bytes{i, i}), i < 3) << int(i);
    EXPECT_EQ(q.size(), 3u);
    EncodedFrame f;
    for (std::uint8_t want : {0, 1, 2}) {
        ASSERT_TRUE(q.pop(f));
        EXPECT_EQ(f.sequence, 10u + want);
        ASSERT_EQ(f.size, 2u);
        EXPECT_EQ(f.bytes[1], want);
    }
    EXPECT_FALSE(q.pop(f));
    EXPECT_FALSE(q.push(0, Bytes(LARGEST_OPUS_PACKET + 1, 0))) << "no packet of the codec is that long";
    EXPECT_TRUE(q.push(0, Bytes{}));
    ASSERT_TRUE(q.pop(f));
    EXPECT_EQ(f.size, 0u);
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
// A playback on its own: packets put in by hand, samples taken as the sound card takes them.
struct PlayoutRig {
    std::vector<Bytes> packets = tone_packets(200);
    std::shared_ptr<FrameQueue> q = std::make_shared<FrameQueue>();
    Playout p{q};
    void arrive(std::initializer_list<std::uint64_t> sequences) {
        for (auto s : sequences) q->push(s, packets[s]);
    }
    struct Heard {
        std::size_t silent = 0;
        float peak = 0.f;
    };
    Heard play(std::size_t samples = FRAME_SAMPLES) {
        Heard h;
        float v;
        for (std::size_t i = 0; i < samples; ++i) {
            if (!p.next(v)) ++h.silent;
            h.peak = std::max(h.peak, std::fabs(v));
        }
        return h;
    }
    // Frames played from the decoder all through, none from silence (the
    // codec's concealment fades the tone, and its next frame comes back up
    // over a frame or two).
    void expect_sound(int frames, const char* what) {
        for (int i = 0; i < frames; ++i) EXPECT_EQ(play().silent, 0u) << what << ", frame " << i;
    }
};
}  // namespace

TEST(Playout, StartsAtTheTargetDepthAndPlaysFramesInTheirOrder) {
    PlayoutRig r;
    r.q->target_frames = 3;
    r.arrive({0, 1});
    EXPECT_EQ(r.play(480).silent, 480u) << "two frames are not enough to start";
    r.arrive({3, 2, 2});  // overtaken, and a duplicate
    for (int i = 0; i < 4; ++i) EXPECT_GT(r.play().peak, TONE * 0.8f) << "in order, frame " << i;
    EXPECT_EQ(r.q->concealed.load(), 0u);
}

// A frame not there at its turn is concealed by the decoder there and then.
// Later ones at hand: it was lost, or comes after them and is dropped. Nothing
// at hand: the link is late, and its next frame still plays after the
// concealment, which leaves that lateness as depth.
TEST(Playout, AFrameMissingAtItsTurnIsConcealedAtOnce) {
    struct Case {
        const char* name;
        std::initializer_list<std::uint64_t> before_turn, after_turn;
        std::uint64_t late, underruns;
        std::size_t depth_after;  // frames at hand once the after-turn ones are in
    } cases[] = {
        {"nothing at hand: the link is late", {}, {1, 2, 3}, 0, 1, 2},
        {"a later one at hand: lost", {2}, {1, 3}, 1, 0, 1},
        {"nothing at hand, and it never comes: not concealed twice", {}, {2, 3}, 0, 1, 1},
    };
    for (const auto& c : cases) {
        PlayoutRig r;
        r.arrive({0});
        r.expect_sound(1, c.name);
        r.arrive(c.before_turn);
        r.expect_sound(1, c.name);
        EXPECT_EQ(r.q->concealed.load(), 1u) << c.name;
        r.arrive(c.after_turn);
        r.expect_sound(1, c.name);
        EXPECT_EQ(r.q->at_hand.load(), c.depth_after) << c.name;
        EXPECT_EQ(r.q->late.load(), c.late) << c.name;
        EXPECT_EQ(r.q->underruns.load(), c.underruns) << c.name;
        EXPECT_EQ(r.q->concealed.load(), 1u) << c.name;
        EXPECT_EQ(r.q->longest_dry_samples.load(), 0u) << c.name;
        EXPECT_EQ(r.q->longest_concealed_run.load(), 1u) << c.name;
    }
}

// Frames concealed in a row are told apart from those lost in a row, which
// only the path can be blamed for.
TEST(Playout, FramesLostInARowAreCountedApartFromALateLink) {
    struct Case {
        const char* name;
        bool link_late;  // nothing at hand at frame 1's turn
        std::size_t in_a_row, lost_in_a_row;
    } cases[] = {{"1 and 2 lost", false, 2, 2}, {"1 lost while the link was late, then 2 lost", true, 2, 2}};
    for (const auto& c : cases) {
        PlayoutRig r;
        r.arrive({0});
        r.expect_sound(1, c.name);
        if (c.link_late) r.expect_sound(1, c.name);
        r.arrive({3, 4});
        r.expect_sound(c.link_late ? 2 : 3, c.name);
        EXPECT_EQ(r.q->longest_concealed_run.load(), c.in_a_row) << c.name;
        EXPECT_EQ(r.q->longest_lost_run.load(), c.lost_in_a_row) << c.name;
    }
}

// Frames missed their turn while the depth stood below the target: the next
// quiet frame is followed by one concealed from it, and the depth is a frame more.
TEST(Playout, DepthBelowTheTargetGrowsAtAQuietMoment) {
    for (float level : {0.001f, TONE}) {
        PlayoutRig r;
        r.packets = tone_packets(20, level);
        r.arrive({0});
        r.expect_sound(1, "first");
        r.q->target_frames = 3;  // the link's jitter shows
        r.arrive({2});
        r.expect_sound(1, "1 lost");
        for (std::uint64_t seq = 3; seq < 8; ++seq) {
            r.arrive({seq});
            r.expect_sound(1, "one in, one out");
        }
        const bool quiet = level < Playout::QUIET_PEAK;
        EXPECT_EQ(r.q->grown.load(), quiet ? 1u : 0u) << level;
        EXPECT_EQ(r.q->at_hand.load(), quiet ? 2u : 1u) << level << ": frames at hand";
        EXPECT_EQ(r.q->concealed.load(), 1u) << level;
    }
}

namespace {
// The longest run of half-millisecond windows (half a period of the tone, so
// every window of it holds a crest) 20 dB under `level`: a quiet stretch of
// L ms reads as L - 1 to L ms.
double longest_quiet_ms(const std::vector<float>& samples, float level) {
    constexpr std::size_t WINDOW = 24;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 0; i + WINDOW <= samples.size(); i += WINDOW) {
        float peak = 0.f;
        for (std::size_t k = 0; k < WINDOW; ++k) peak = std::max(peak, std::fabs(samples[i + k]));
        run = peak < level / 10 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return 0.5 * static_cast<double>(longest);
}
}  // namespace

// A frame lost at a moment the link runs late: its turn finds nothing at
// hand, and the next frame comes after it was due. The concealment that ran
// meanwhile counts toward the lost frame's 20 ms, so it is heard as one
// concealed frame, not one and a half; and that concealment runs in the
// decoder's own steps, which fade as a whole frame's do.
TEST(Playout, AFrameLostWhileTheLinkRunsLateIsHeardAsOneConcealedFrame) {
    const auto packets = tone_packets(100);
    constexpr std::uint64_t LOST = 50;
    for (int late_ms : {0, 5, 10, 15})
        for (std::size_t period : {240u, 480u})
            for (int phase_ms : {0, 10}) {
                auto q = std::make_shared<FrameQueue>();
                Playout p{q};
                std::vector<float> heard;
                // Each frame comes at its turn, those after the lost one `late_ms` later.
                const auto arrives_at = [&](std::uint64_t seq) {
                    return static_cast<long>(seq * FRAME_SAMPLES) + phase_ms * 48 + (seq > LOST ? late_ms * 48 : 0);
                };
                std::uint64_t next = 0;
                for (long now = 0; now < 90 * static_cast<long>(FRAME_SAMPLES); now += static_cast<long>(period)) {
                    for (; next < packets.size() && arrives_at(next) < now; ++next)
                        if (next != LOST) q->push(next, packets[next]);
                    float v;
                    for (std::size_t i = 0; i < period; ++i) heard.push_back((p.next(v), v));
                }
                const std::string name = "late " + std::to_string(late_ms) + " ms, card period " +
                                         std::to_string(period) + ", arrivals " + std::to_string(phase_ms) + " ms in";
                EXPECT_EQ(q->concealed.load(), 1u) << name;
                EXPECT_EQ(q->longest_dry_samples.load(), 0u) << name;
                EXPECT_LT(longest_quiet_ms({heard.begin() + 20 * FRAME_SAMPLES, heard.end()}, TONE), 20.0) << name;
            }
}

TEST(Playout, AnEmptyOrDamagedPacketIsConcealed) {
    PlayoutRig r;
    r.arrive({0});
    r.q->push(1, Bytes{});
    r.q->push(2, Bytes{0xFF, 0xFF, 0xFF});
    r.arrive({3});
    r.expect_sound(4, "concealed in place");
    EXPECT_EQ(r.q->concealed.load(), 0u) << "their frames were there in time";
    EXPECT_EQ(r.q->underruns.load(), 0u);
}

TEST(Playout, ALinkGoneQuietFallsSilentAndGoesOnWithItsNextFrame) {
    PlayoutRig r;
    r.q->target_frames = 2;
    r.arrive({0, 1});
    r.expect_sound(2 + static_cast<int>(Playout::MAX_STRETCH), "frames, then concealed");
    EXPECT_EQ(r.play().silent, FRAME_SAMPLES);
    EXPECT_EQ(r.play(480).silent, 480u);
    r.arrive({2, 3});
    r.expect_sound(2, "the late frames");
    EXPECT_EQ(r.q->longest_dry_samples.load(), FRAME_SAMPLES + 480);
    EXPECT_EQ(r.q->underruns.load(), 1u);
    // The peer started over: its new numbers are played, not taken as late.
    r.arrive({150, 151});
    r.expect_sound(2, "far ahead");
    r.arrive({0, 1});
    r.expect_sound(2, "from 0 again");
    EXPECT_EQ(r.q->late.load(), 0u);
}

TEST(Playout, ShedsUnusedFramesInQuietAndCutsVoiceOnlyForMoreThanOne) {
    struct Case {
        const char* name;
        std::size_t standing;  // frames in the queue beyond the one coming in per frame played
        float level;
        bool shed;
    } cases[] = {
        {"one frame too many, voice", 1, TONE, false},
        {"one frame too many, quiet", 1, 0.001f, true},
        {"a burst standing, voice", 10, TONE, true},
    };
    for (const auto& c : cases) {
        PlayoutRig r;
        r.packets = tone_packets(200, c.level);
        r.q->target_frames = 1;
        std::uint64_t seq = 0;
        for (; seq < c.standing; ++seq) r.arrive({seq});
        for (int i = 0; i < 150; ++i, ++seq) {
            r.arrive({seq});
            EXPECT_EQ(r.play().silent, 0u) << c.name;
        }
        EXPECT_EQ(r.q->dropped_quiet.load() > 0, c.shed) << c.name;
        // In voice one unused frame is left rather than cut.
        if (c.shed) {
            EXPECT_LE(r.q->at_hand.load(), c.level < Playout::QUIET_PEAK ? 1u : 2u) << c.name;
        }
        EXPECT_EQ(r.q->underruns.load(), 0u) << c.name;
        EXPECT_EQ(r.q->concealed.load(), 0u) << c.name;
    }
}

namespace {
struct Arrival {
    int at_ms;
    std::uint64_t sequence;
};
// Each frame sent every 20 ms and held `delay_ms(sequence)` on the way (or
// lost when that is negative), in arrival order.
template <class Delay>
std::vector<Arrival> arrivals_of(int seconds, Delay delay_ms) {
    std::vector<Arrival> arrivals;
    for (std::uint64_t seq = 0; seq < static_cast<std::uint64_t>(seconds) * 50; ++seq)
        if (const int d = delay_ms(seq); d >= 0) arrivals.push_back({static_cast<int>(seq) * 20 + d, seq});
    std::stable_sort(arrivals.begin(), arrivals.end(), [](auto& a, auto& b) { return a.at_ms < b.at_ms; });
    return arrivals;
}
// A busy internet path: 40 ms of delay give or take 20 ms (packets overtake
// one another) and 1% loss.
std::vector<Arrival> jittery_lossy_arrivals(int seconds) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay_ms(20, 60);
    std::uniform_int_distribution<int> percent(0, 99);
    return arrivals_of(seconds, [&](std::uint64_t) {
        const bool lost = percent(random) == 0;
        const int d = delay_ms(random);
        return lost ? -1 : d;
    });
}

// A tone's packets through that path into a playback on a fake clock, the
// sound card taking `period_ms` at a time; what it plays judged in windows of
// 2.5 ms from `judged_from_ms` on. A gap is a run of windows 20 dB under the
// median level: the decoder's concealment fades a steady tone but stays above
// that, silence does not.
struct Played {
    float median = 0.f;
    double longest_gap_ms = 0;
    std::vector<std::size_t> depth;  // frames at hand, each 20 ms
    std::shared_ptr<FrameQueue> q = std::make_shared<FrameQueue>();
};
Played play_through(const std::vector<Arrival>& arrivals, int seconds, int period_ms, int judged_from_ms) {
    const auto packets = tone_packets(seconds * 50);
    platform::FakeClock clock;
    Played out;
    Playout playout{out.q};
    FrameReceiver receiver;
    constexpr int WINDOW = 120;
    std::vector<float> peaks;
    std::size_t next_arrival = 0;
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        for (; next_arrival < arrivals.size() && arrivals[next_arrival].at_ms <= ms; ++next_arrival) {
            const auto seq = arrivals[next_arrival].sequence;
            receiver.push(*out.q, seq, packets[seq], clock.now() + std::chrono::milliseconds(ms));
        }
        if (ms == judged_from_ms) out.q->longest_dry_samples = 0;
        if (ms % 20 == 0) out.depth.push_back(out.q->at_hand.load());
        if (ms % period_ms != period_ms - 1) continue;
        for (int w = 0; w < period_ms * 48 / WINDOW; ++w) {
            float peak = 0.f, v;
            for (int i = 0; i < WINDOW; ++i) {
                playout.next(v);
                peak = std::max(peak, std::fabs(v));
            }
            if (ms > judged_from_ms) peaks.push_back(peak);
        }
    }
    auto sorted = peaks;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    out.median = sorted[sorted.size() / 2];
    std::size_t run = 0, longest = 0;
    for (float p : peaks) {
        run = p < out.median / 10 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    out.longest_gap_ms = 2.5 * static_cast<double>(longest);
    return out;
}
}  // namespace

// After the first seconds, in which the depth is learned, a tone on that path
// has no gap as long as one concealed frame, however the card takes it.
TEST(JitterBuffer, AToneOnAJitteryLossyLinkPlaysWithoutGaps) {
    constexpr int SECONDS = 60;
    const auto arrivals = jittery_lossy_arrivals(SECONDS);
    for (int period_ms : {10, 20, 40}) {
        const Played p = play_through(arrivals, SECONDS, period_ms, 5000);
        const FrameQueue& q = *p.q;
        std::printf("%d ms periods: median level %.3f, longest gap %.1f ms, %llu concealed, %llu late, %llu underruns, "
                    "target %zu\n",
                    period_ms, p.median, p.longest_gap_ms, static_cast<unsigned long long>(q.concealed.load()),
                    static_cast<unsigned long long>(q.late.load()), static_cast<unsigned long long>(q.underruns.load()),
                    q.target_frames.load());
        EXPECT_NEAR(p.median, TONE, 0.1f) << period_ms;
        EXPECT_LT(p.longest_gap_ms, 20.0) << period_ms << " ms: no gap as long as one concealed frame";
        EXPECT_EQ(q.longest_dry_samples.load(), 0u) << period_ms << " ms: no silence at all";
        EXPECT_GT(q.concealed.load(), 10u) << period_ms;
        EXPECT_LT(q.concealed.load(), 100u) << period_ms << " ms: packets that overtook others are played";
        EXPECT_LE(q.target_frames.load(), 4u) << period_ms << " ms: no deeper than the jitter asks";
    }
}

// However deep the codec's own concealment dips (for some phases of a steady
// tone it is under a tenth of the level for more than 20 ms, with its return
// in the next frame), a frame lost on a link that is on time sounds exactly
// as the decoder conceals it: the playback adds no cut, no second
// concealment and no silence of its own.
TEST(Playout, AFrameLostOnTimeSoundsAsTheDecoderConcealsIt) {
    constexpr std::uint64_t LOST = 30;
    for (double phase : {0.0, 0.9, 1.9, 2.8, 3.8, 4.7, 5.7}) {
        const auto packets = tone_packets(40, TONE, phase);
        VoiceDecoder decoder;
        std::vector<float> expected(FRAME_SAMPLES * packets.size());
        for (std::uint64_t n = 0; n < packets.size(); ++n)
            decoder.decode(n == LOST ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(packets[n]),
                           std::span<float>(expected.data() + n * FRAME_SAMPLES, FRAME_SAMPLES));
        auto q = std::make_shared<FrameQueue>();
        Playout p{q};
        std::vector<float> heard;
        // Each frame is at hand one turn ahead of its own.
        q->push(0, packets[0]);
        for (std::uint64_t n = 0; n + 1 < packets.size(); ++n) {
            if (n + 1 != LOST) q->push(n + 1, packets[n + 1]);
            float v;
            for (std::size_t i = 0; i < FRAME_SAMPLES; ++i) heard.push_back((p.next(v), v));
        }
        float worst = 0.f;
        for (std::size_t i = 0; i < heard.size(); ++i) worst = std::max(worst, std::fabs(heard[i] - expected[i]));
        EXPECT_EQ(worst, 0.f) << "phase " << phase;
        EXPECT_EQ(q->concealed.load(), 1u) << "phase " << phase;
        EXPECT_EQ(q->longest_dry_samples.load(), 0u) << "phase " << phase;
    }
}

// A steady link, then one whose packets come in bunches of five every 100 ms,
// then a steady one again: the depth grows to ride the bunches out and comes
// back down once the link has calmed.
TEST(JitterBuffer, DepthGrowsWhenPacketsBunchAndShrinksWhenTheLinkCalms) {
    constexpr int SECONDS = 20;
    const auto arrivals = arrivals_of(SECONDS, [](std::uint64_t seq) {
        const bool bunching = seq >= 250 && seq < 500;  // from 5 s to 10 s
        return bunching ? static_cast<int>(4 - seq % 5) * 20 : 2;
    });
    const Played p = play_through(arrivals, SECONDS, 20, 6000);
    const auto most = [&](int from_s, int to_s) {
        return *std::max_element(p.depth.begin() + from_s * 50, p.depth.begin() + to_s * 50);
    };
    const auto least = [&](int from_s, int to_s) {
        return *std::min_element(p.depth.begin() + from_s * 50, p.depth.begin() + to_s * 50);
    };
    std::printf("depth steady %zu, bunching %zu-%zu, calm again %zu; longest gap %.1f ms\n", most(2, 5), least(6, 10),
                most(6, 10), most(16, 20), p.longest_gap_ms);
    EXPECT_LE(most(2, 5), 1u) << "a steady link keeps the playback shallow";
    EXPECT_GE(most(6, 10), 4u) << "a bunch of five rides on four frames at hand";
    EXPECT_LE(most(16, 20), 2u) << "calm again";
    EXPECT_LT(p.longest_gap_ms, 20.0) << "after the first bunch, no gap";
    EXPECT_GT(p.q->dropped_quiet.load(), 0u);
}
