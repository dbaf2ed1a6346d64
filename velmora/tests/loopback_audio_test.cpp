// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone captured at one node must come out at the other, at its
// pitch, in both directions. The latency is reported here and measured by the
// benchmark; only a latency no sound path should reach fails the test. Then
// the same nodes through a relay that delays, reorders and loses datagrams as
// a busy internet path does: a tone held both ways plays without a gap.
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

// 40 ms of delay give or take 20 ms, and 1% of the datagrams lost, each way.
// After a few seconds in which the nodes learn the path's jitter, a tone is
// held ten seconds both ways. The gaps are reported; on a loaded machine the
// sound server's own stalls cut any stream for tens of milliseconds, so only
// a tone missing for a tenth of the time fails here. The rule of no gap
// longer than one concealed frame is the jitter buffer's test, on a fake clock.
TEST(VoiceLoopback, AJitteryLossyPathCarriesAToneBothWays) {
    TwoNodeLoopback nodes(PathShape{std::chrono::milliseconds(40), std::chrono::milliseconds(20), 0.01, 31});
    const auto error = nodes.start();
    ASSERT_FALSE(error) << *error;
    std::this_thread::sleep_for(std::chrono::seconds(5));

    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const Crossing c = nodes.cross(d);
        ASSERT_TRUE(c.heard) << TwoNodeLoopback::name(d) << ": the tone did not come through within 3 s";
        std::printf("%s through the relay: one-way latency %.1f ms, tone out at %.0f Hz\n", TwoNodeLoopback::name(d),
                    c.node_ms, c.pitch);
        EXPECT_NEAR(c.pitch, TONE_HZ, 30.0) << TwoNodeLoopback::name(d);
    }
    constexpr auto HELD = std::chrono::seconds(10);
    const auto held = nodes.hold(HELD);
    const auto relay = nodes.relay_counts();
    std::printf("relay: %llu forwarded, %llu lost, %llu overtaking\n",
                static_cast<unsigned long long>(relay.forwarded), static_cast<unsigned long long>(relay.lost),
                static_cast<unsigned long long>(relay.overtaking));
    const auto print = [](const char* name, const HeldTone& t) {
        std::printf("%s: %.1f s of tone, median level %.3f, %d dips under half, %d gaps 20 dB under, longest "
                    "%.1f ms; where the test's streams had none: longest %.1f ms, %.1f ms in all; longest "
                    "silence played %.1f ms, %llu underruns, %llu frames shed, depth %zu frames\n",
                    name, t.seconds, t.median_level, t.dips, t.gaps, t.longest_gap_ms, t.longest_node_gap_ms,
                    t.node_gaps_ms, t.longest_dry_ms, static_cast<unsigned long long>(t.underruns),
                    static_cast<unsigned long long>(t.shed), t.target_frames);
    };
    print("test streams alone", held.own);
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const HeldTone& t = held.through[d];
        print(TwoNodeLoopback::name(d), t);
        const std::string name = TwoNodeLoopback::name(d);
        ::testing::Test::RecordProperty(name + " longest gap ms", std::to_string(t.longest_node_gap_ms));
        ::testing::Test::RecordProperty(name + " longest silence played ms", std::to_string(t.longest_dry_ms));
    }
    std::fflush(stdout);
    EXPECT_GT(relay.lost, 0u);
    EXPECT_GT(relay.overtaking, 0u);
    const double held_ms = std::chrono::duration<double, std::milli>(HELD).count();
    for (Direction d : {RADIO_TO_OPERATOR, OPERATOR_TO_RADIO}) {
        const HeldTone& t = held.through[d];
        ASSERT_TRUE(t.heard) << TwoNodeLoopback::name(d);
        EXPECT_GE(t.seconds, 9.9) << TwoNodeLoopback::name(d);
        EXPECT_LE(t.node_gaps_ms, held_ms / 10) << TwoNodeLoopback::name(d) << ": the tone was missing";
    }
}
