/*
 * Moves samples between the audio device and the rest of a streaming run. Capture gathers channel
 * 0 into fixed frames and sends on each full one; playback pulls single samples from the playout
 * and copies them across the output channels. Both publish a peak through the shared level when
 * one is set.
 */
#include "voice_audio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

std::uint32_t level_from_peak(float peak) noexcept {
    const double v = static_cast<double>(peak) * 100.0;
    if (!(v > 0.0)) return 0;  // also NaN
    // A double holds this bound exactly, and casting a larger value would be undefined. A peak of
    // 0.5 gives 50.
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void on_voice_capture(CaptureState& s, std::span<const float> samples, int channels) noexcept {
    if (channels < 1) return;
    const auto c = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i + c <= samples.size(); i += c) {
        // The fill count outlives the call, so a frame may span callbacks: two mono calls of 480
        // samples complete one frame of 960.
        s.accumulator[s.fill++] = samples[i];
        if (s.fill == FRAME_SAMPLES) {
            float peak = 0.f;
            for (float x : s.accumulator) peak = std::max(peak, std::fabs(x));
            if (s.level) s.level->store(level_from_peak(peak), std::memory_order_relaxed);
            s.frames.try_send(s.accumulator);  // dropped when full or closed
            s.fill = 0;
        }
    }
}

void on_voice_playback(PlaybackState& s, std::span<float> samples, int channels) noexcept {
    if (channels < 1) return;
    const auto c = static_cast<std::size_t>(channels);
    float peak = 0.f;
    std::size_t i = 0;
    for (; i + c <= samples.size(); i += c) {
        float v = 0.f;
        if (s.playout.next(v)) peak = std::max(peak, std::fabs(v));
        for (std::size_t ch = 0; ch < c; ++ch) samples[i + ch] = v;
    }
    for (; i < samples.size(); ++i) samples[i] = 0.f;  // a partial trailing frame stays silent
    if (s.level) s.level->store(level_from_peak(peak), std::memory_order_relaxed);
}

std::size_t playback_queued_samples(const PlaybackState& s) noexcept { return s.playout.queued_samples(); }

}  // namespace velmora
