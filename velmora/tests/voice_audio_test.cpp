#include "main/voice_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velmora;

namespace {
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
    Playback() {
        state.playout.queue = queue;
        state.level = level;
    }
    std::shared_ptr<Level> level = std::make_shared<Level>(7);
    std::shared_ptr<FrameQueue> queue = std::make_shared<FrameQueue>();
    PlaybackState state;
};
}  // namespace

TEST(VoiceLevel, HundredTimesPeakTruncatedAndSaturated) {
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
    VoiceFrame frame{};
    frame[0] = 0.5f, frame[1] = -0.75f, frame[2] = 0.25f;
    pb.queue->push(frame);
    std::vector<float> out(16, 9.f);
    on_voice_playback(pb.state, out, 2);
    const std::vector<float> want = {0.5f, 0.5f, -0.75f, -0.75f, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, want);
    EXPECT_EQ(pb.level->load(), 75u);
    EXPECT_EQ(playback_queued_samples(pb.state), FRAME_SAMPLES - 8);
    std::vector<float> rest(2 * (FRAME_SAMPLES - 8));
    on_voice_playback(pb.state, rest, 2);
    on_voice_playback(pb.state, out, 2);  // dry queue
    EXPECT_EQ(out, std::vector<float>(16, 0.f));
    EXPECT_EQ(pb.level->load(), 0u);
}
