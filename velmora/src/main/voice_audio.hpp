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

#include "jitter_buffer.hpp"
#include "platform/bounded_channel.hpp"

namespace velmora {

inline constexpr int SAMPLE_RATE = 48000;
inline constexpr std::size_t VOICE_FRAME_CAPACITY = 40;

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
    Playout playout;
    std::shared_ptr<Level> level;
};

// `samples` is interleaved with `channels` channels; only channel 0 is kept.
void on_voice_capture(CaptureState& state, std::span<const float> samples, int channels) noexcept;
// Each sample played goes to every channel of one output frame; silence while
// the queue refills.
void on_voice_playback(PlaybackState& state, std::span<float> samples, int channels) noexcept;
std::size_t playback_queued_samples(const PlaybackState& state) noexcept;

}  // namespace velmora
