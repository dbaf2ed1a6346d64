#pragma once
// Capture and playback callbacks of a streaming run: 20 ms frames out of the
// microphone, decoded samples into the speaker, and the two level meters.
// Both callbacks run on real-time audio threads: no allocation, lock or wait.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/bounded_channel.hpp"
#include "platform/spsc_ring.hpp"

namespace velmora {

inline constexpr std::size_t FRAME_SAMPLES = 960;  // 20 ms at 48 kHz
inline constexpr int SAMPLE_RATE = 48000;
inline constexpr std::size_t VOICE_FRAME_CAPACITY = 40;
inline constexpr std::size_t PLAYBACK_RING_SAMPLES = 19200;
// Decoded audio is not queued beyond this: a playback stream that starts late or
// misses a refill would otherwise leave a standing delay of up to the whole ring
// (0.4 s), never made up without drift correction.
inline constexpr std::size_t PLAYBACK_QUEUE_LIMIT = 2880;  // 60 ms

using VoiceFrame = std::array<float, FRAME_SAMPLES>;
using Level = std::atomic<std::uint32_t>;

// 100 x peak, truncated toward zero, saturated.
std::uint32_t level_from_peak(float peak) noexcept;

struct CaptureState {
    platform::BoundedSender<VoiceFrame> frames;
    std::shared_ptr<Level> level;
    VoiceFrame accumulator{};
    std::size_t fill = 0;
};

struct PlaybackState {
    platform::SpscConsumer ring;
    std::shared_ptr<Level> level;
};

// `samples` is interleaved with `channels` channels; only channel 0 is kept.
void on_voice_capture(CaptureState& state, std::span<const float> samples, int channels) noexcept;
// Each popped sample goes to every channel of one output frame; silence when dry.
void on_voice_playback(PlaybackState& state, std::span<float> samples, int channels) noexcept;

}  // namespace velmora
