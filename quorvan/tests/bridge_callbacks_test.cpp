#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "console_tap.hpp"
#include "gui/app/audio/bridge_callbacks.hpp"
#include "poll_until.hpp"

namespace quorvan {
namespace {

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

TEST(BridgeCallbacks, PlaybackBeforeAnySampleIsSilence) {
    SampleChannel ch = bridge_sample_channel();
    std::vector<float> f(4, 9.0f);
    std::vector<std::int16_t> s(4, 9);
    std::vector<std::uint16_t> u(4, 9);
    on_monitor_playback(ch.receiver, f.data(), f.size());
    on_tx_playback(ch.receiver, s.data(), s.size());
    on_monitor_playback(ch.receiver, u.data(), u.size());
    EXPECT_EQ(f, std::vector<float>(4, 0.0f));
    EXPECT_EQ(s, std::vector<std::int16_t>(4, 0));
    EXPECT_EQ(u, std::vector<std::uint16_t>(4, 32767));
}

TEST(BridgeCallbacks, MonoCaptureAlternatesStereoSlotsAcrossFormats) {
    SampleChannel ch = bridge_sample_channel();
    const std::int16_t mono[] = {32767, -32768, 0, -32767};
    on_rx_capture(ch.sender, mono, 4);
    const std::uint16_t umono[] = {65535, 32767};
    on_mic_capture(ch.sender, umono, 2);
    std::int16_t stereo[6];
    on_monitor_playback(ch.receiver, stereo, 6);
    // left, right of frame 1, left, right of frame 2...: sample by sample.
    const std::int16_t want[] = {32767, -32768, 0, -32767, 32767, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stereo[i], want[i]) << i;
}

TEST(SampleChannelTest, FillsThenSenderWaitsUntilTheReceiverGoes) {
    SampleChannel ch = bridge_sample_channel();
    std::vector<float> period(1000, 0.5f);
    for (int i = 0; i < 48; ++i) on_rx_capture(ch.sender, period.data(), period.size());
    EXPECT_EQ(ch.state->size(), kSampleChannelCapacity);

    auto blocked = std::async(std::launch::async, [&] { on_rx_capture(ch.sender, period.data(), period.size()); });
    ASSERT_TRUE(testsupport::poll_until(std::chrono::seconds(5), [&] { return ch.state->sender_waiting(); }, std::chrono::milliseconds(1)));
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // One slot freed lets exactly one more sample in, and the sender waits again.
    float v;
    ASSERT_TRUE(ch.receiver.try_recv(v));
    ASSERT_TRUE(testsupport::poll_until(std::chrono::seconds(5), [&] { return ch.state->size() == kSampleChannelCapacity; }, std::chrono::milliseconds(1)));
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    ch.receiver.reset();  // the playback stream dropped
    EXPECT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(ch.sender.send(1.0f));
}

TEST(SampleChannelTest, CloseReleasesAWaitingSender) {
    SampleChannel ch = bridge_sample_channel(2);
    ASSERT_TRUE(ch.sender.send(1.0f));
    ASSERT_TRUE(ch.sender.send(2.0f));
    auto blocked = std::async(std::launch::async, [&] { return ch.sender.send(3.0f); });
    ASSERT_TRUE(testsupport::poll_until(std::chrono::seconds(5), [&] { return ch.state->sender_waiting(); }, std::chrono::milliseconds(1)));
    ch.state->close();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    float v;
    EXPECT_FALSE(ch.receiver.try_recv(v));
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
    SampleChannel ch = bridge_sample_channel();
    float out[2];
    std::thread([&] { on_tx_playback(ch.receiver, out, 2); }).join();
    EXPECT_EQ(tap.out(), "");
}

}  // namespace
}  // namespace quorvan
