/*
 * Feeds the capture and playback callbacks with hand-made buffers, so the sound path runs without
 * a device. Captured samples are gathered into whole frames and sent down a bounded channel, while
 * playback pulls Opus packets from a FrameQueue through a Playout. Both sides publish a peak level
 * that the tests read through a shared pointer.
 */
#include "main/voice_audio.hpp"
#include "main/voice_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace velmora;

namespace {
// Stands for the link's end of the capture path: the test keeps the receiver, while the callback
// state holds the sender and a share of the same level.
struct Capture {
    Capture() {
        auto [tx, r] = platform::make_bounded_channel<VoiceFrame>(VOICE_FRAME_CAPACITY);
        rx = std::move(r);
        state.frames = std::move(tx);
        state.level = level;
    }
    std::shared_ptr<Level> level = std::make_shared<Level>(0);
    platform::BoundedReceiver<VoiceFrame> rx;
    CaptureState state;
};
struct Playback {
    // The level starts at 7, a value the tests do not expect, so a callback that left it alone
    // would show.
    std::shared_ptr<Level> level = std::make_shared<Level>(7);
    std::shared_ptr<FrameQueue> queue = std::make_shared<FrameQueue>();
    // Built from the two members above, so it must stay declared after them.
    PlaybackState state{Playout{queue}, level};
};
}  // namespace

TEST(VoiceLevel, HundredTimesPeakTruncatedAndSaturated) {
    // 0.257 gives 25.7, cut to 25. Converting NaN or an out-of-range float to an integer is
    // undefined in C++, so those inputs need explicit results.
    struct {
        float peak;
        std::uint32_t want;
    } cases[] = {{0.f, 0}, {0.257f, 25}, {1.f, 100}, {1.5f, 150}, {1e30f, 4294967295u}, {-1.f, 0}, {NAN, 0}};
    for (auto c : cases) EXPECT_EQ(level_from_peak(c.peak), c.want) << c.peak;
}

TEST(VoiceCapture, KeepsChannelZeroAndCompletesFramesAcrossCallbacks) {
    Capture cap;
    // Stereo: left carries a ramp, right a loud constant that must not leak in.
    std::vector<float> first(441 * 2), second(519 * 2);
    for (std::size_t i = 0; i < 441; ++i) first[2 * i] = 0.0001f * static_cast<float>(i), first[2 * i + 1] = 0.9f;
    for (std::size_t i = 0; i < 519; ++i) second[2 * i] = i == 100 ? -0.257f : 0.f, second[2 * i + 1] = 0.9f;
    on_voice_capture(cap.state, first, 2);
    VoiceFrame f;
    EXPECT_EQ(cap.rx.try_recv(f), platform::BoundedRecv::Empty);
    EXPECT_EQ(cap.level->load(), 0u);  // changes once per completed frame
    on_voice_capture(cap.state, second, 2);
    ASSERT_EQ(cap.rx.try_recv(f), platform::BoundedRecv::Value);
    EXPECT_FLOAT_EQ(f[440], 0.044f);
    EXPECT_FLOAT_EQ(f[541], -0.257f);
    EXPECT_EQ(cap.level->load(), 25u);
    EXPECT_EQ(cap.rx.try_recv(f), platform::BoundedRecv::Empty);
}

TEST(VoiceCapture, FortyFirstFrameIsDroppedWhenNobodyTakes) {
    Capture cap;
    std::vector<float> frame(FRAME_SAMPLES);
    for (int i = 0; i < 41; ++i) {
        // The first sample numbers the frame, so the read-back shows that 0 to 39 were kept in
        // order and the newest was refused.
        frame[0] = static_cast<float>(i);
        on_voice_capture(cap.state, frame, 1);
    }
    VoiceFrame f;
    int n = 0;
    while (cap.rx.try_recv(f) == platform::BoundedRecv::Value) EXPECT_EQ(f[0], static_cast<float>(n++));
    EXPECT_EQ(n, 40);
}

TEST(VoicePlayback, WritesEachSampleToEveryChannelThenSilence) {
    Playback pb;
    VoiceFrame tone;
    for (std::size_t i = 0; i < FRAME_SAMPLES; ++i) tone[i] = 0.5f * std::sin(2 * static_cast<float>(M_PI) * 1000.f * i / SAMPLE_RATE);
    VoiceEncoder encoder;
    std::vector<std::uint8_t> opus(MAX_OPUS_PACKET);
    // An encoder error is negative, and clamping it to 0 keeps it from becoming a huge size.
    opus.resize(static_cast<std::size_t>(std::max(encoder.encode(tone, opus), 0)));
    VoiceFrame decoded;
    // A fresh decoder is used because Opus decoding depends on earlier packets; the playback also
    // starts from this one, so the samples can be compared exactly.
    ASSERT_EQ(VoiceDecoder().decode(opus, decoded), static_cast<int>(FRAME_SAMPLES));
    pb.queue->push(0, opus);
    std::vector<float> out(2 * FRAME_SAMPLES, 9.f);
    // 16 floats on two channels take 8 samples, which leaves 952 of the frame for the next
    // callback. The 9.f fill would expose any slot left unwritten.
    on_voice_playback(pb.state, std::span<float>(out.data(), 16), 2);
    EXPECT_EQ(playback_queued_samples(pb.state), FRAME_SAMPLES - 8);
    on_voice_playback(pb.state, std::span<float>(out.data() + 16, out.size() - 16), 2);
    float peak = 0.f;
    for (std::size_t i = 0; i < FRAME_SAMPLES; ++i) {
        ASSERT_EQ(out[2 * i], decoded[i]) << i;
        ASSERT_EQ(out[2 * i + 1], decoded[i]) << i;
        peak = std::max(peak, std::fabs(decoded[i]));
    }
    EXPECT_EQ(pb.level->load(), level_from_peak(peak));
    // The link is late: the decoder conceals a few frames, then silence.
    for (std::size_t f = 0; f < Playout::MAX_STRETCH; ++f) on_voice_playback(pb.state, out, 2);
    on_voice_playback(pb.state, std::span<float>(out.data(), 16), 2);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 16), std::vector<float>(16, 0.f));
    EXPECT_EQ(pb.level->load(), 0u);
}
