// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone captured at one node must come out at the other, at its
// pitch, in both directions. The latency is reported here and measured by the
// benchmark; only a latency no sound path should reach fails the test. How
// they ride out a jittery, lossy path is measured by the benchmark too: on a
// loaded machine the nodes' own threads stall for longer than any path does.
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

