// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone captured at one node must come out at the other, at its
// pitch, in both directions. The latency is reported here and measured by the
// benchmark; only a latency no sound path should reach fails the test. Across
// a jittery, lossy network between two namespaces a held tone has no gap
// longer than one concealed frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/two_node_loopback.hpp"

using namespace velmora::loopback;

TEST(VoiceLoopback, ToneCrossesBothWaysAtItsPitchWithoutBeingHeldBack) {
    TwoNodeLoopback nodes;
    const auto error = nodes.start();
    ASSERT_FALSE(error) << *error;

    // Five bursts per direction, judged by their median: a moment's starvation
    // on a loaded machine delays one burst, while a node that holds the voice
    // back moves the median. Every burst must come through at its pitch.
    constexpr int BURSTS = 5;
    std::vector<double> latencies[2];
    for (int b = 0; b < BURSTS; ++b) {
        for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
            const Crossing c = nodes.cross(d);
            ASSERT_TRUE(c.calibration_heard) << "the test's own streams lost the tone";
            ASSERT_TRUE(c.heard) << TwoNodeLoopback::name(d) << ": the tone did not come through within 3 s";
            std::printf("%s: one-way latency %.1f ms (%.1f ms through the test's streams, %.1f ms of them "
                        "its own); tone out at %.0f Hz; %zu samples queued\n",
                        TwoNodeLoopback::name(d), c.node_ms, c.through_ms, c.own_ms, c.pitch, c.queued);
            std::fflush(stdout);
            EXPECT_NEAR(c.pitch, TONE_HZ, 30.0) << TwoNodeLoopback::name(d);
            latencies[d].push_back(c.node_ms);
        }
    }
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        auto sorted = latencies[d];
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::printf("%s: one-way latency median %.1f ms, best %.1f ms, worst %.1f ms over %d bursts\n",
                    TwoNodeLoopback::name(d), median, sorted.front(), sorted.back(), BURSTS);
        ::testing::Test::RecordProperty(std::string(TwoNodeLoopback::name(d)) + " median latency ms",
                                        std::to_string(median));
        EXPECT_LE(median, LATENCY_FAULT_MS) << TwoNodeLoopback::name(d);
    }
    std::fflush(stdout);
}


// 40 ms give or take 20 ms each way, packets overtaking, 1% lost. The
// receiving node never plays silence and never conceals two frames in a row,
// unless the path lost both (each packet is lost on its own, so in about one
// run in ten two in a row are). What is heard of one concealed frame is the
// codec's: on a steady tone its concealment fades and the next frame comes
// back up over a few milliseconds, never as long as two frames (nor of two
// lost in a row as long as three, nor of two lost a frame apart, whose good
// frame between them comes back up too slowly to be heard, as long as four).
// A gap heard
// at a moment the test's own streams had one too is the sound server starved
// on a loaded machine, not the nodes, and is left out; so is one in the
// stretch a pause of the machine itself reaches (a virtual machine's host
// holding its CPUs), and a pause longer than the frames the playback
// conceals while nothing comes leaves it to play silence.
TEST(VoiceNetwork, AToneThroughAJitteryLossyNetworkHasNoGapLongerThanAConcealedFrame) {
    if (const auto why = NetnsPath::unavailable()) GTEST_SKIP() << "no network namespaces here: " << *why;
    using namespace std::chrono_literals;
    TwoNodeLoopback nodes(PathShape{40ms, 20ms, 0.01, 31}, PathVia::Namespaces);
    const auto error = nodes.start();
    ASSERT_FALSE(error) << *error;
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const Crossing c = nodes.cross(d);
        ASSERT_TRUE(c.heard) << TwoNodeLoopback::name(d) << ": the tone did not come through within 3 s";
        std::printf("%s: one-way latency %.1f ms across the network\n", TwoNodeLoopback::name(d), c.node_ms);
    }
    const auto held = nodes.hold(10s);
    std::printf("test streams alone: longest gap %.1f ms; the machine stood still %zu times, at most %.0f ms%s\n",
                held.own.longest_gap_ms, held.freezes, held.longest_freeze_ms,
                held.freezes_watched ? "" : " (not watched: no real-time scheduling)");
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const HeldTone& t = held.through[d];
        std::printf("%s: %.1f s held, median level %.3f, longest gap %.1f ms (%.1f ms away from a pause, %.1f ms of those its own, "
                    "%.1f ms in all, at most %.1f ms beyond the frames concealed into one), "
                    "%llu concealed (%zu at most in a row, %zu lost in a row), %llu late, %llu underruns, %llu shed, "
                    "%llu grown, "
                    "%.0f ms of silence played, depth target %zu\n",
                    TwoNodeLoopback::name(d), t.seconds, t.median_level, t.longest_gap_ms, t.longest_unfrozen_gap_ms, t.longest_node_gap_ms,
                    t.node_gaps_ms, t.longest_beyond_concealment_ms, static_cast<unsigned long long>(t.concealed), t.longest_concealed_run,
                    t.longest_lost_run, static_cast<unsigned long long>(t.late), static_cast<unsigned long long>(t.underruns),
                    static_cast<unsigned long long>(t.shed), static_cast<unsigned long long>(t.grown),
                    t.longest_dry_ms, t.target_frames);
        EXPECT_GE(t.seconds, 9.5) << TwoNodeLoopback::name(d);
        EXPECT_NEAR(t.median_level, 0.5, 0.15) << TwoNodeLoopback::name(d);
        if (held.longest_freeze_ms < velmora::Playout::MAX_STRETCH * 20.0) {
            EXPECT_EQ(t.longest_dry_ms, 0.0) << TwoNodeLoopback::name(d) << ": silence played";
            EXPECT_LE(t.longest_concealed_run, std::max<std::size_t>(1, t.longest_lost_run))
                << TwoNodeLoopback::name(d) << ": frames concealed in a row beyond those lost on the way";
        }
        EXPECT_LT(t.longest_beyond_concealment_ms, 20.0)
            << TwoNodeLoopback::name(d) << ": a gap as long as a frame more than were concealed into it";
    }
    std::fflush(stdout);
}
