#include "jitter_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

bool FrameQueue::push(std::span<const float> frame) noexcept {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t next = w + 1 == slots_.size() ? 0 : w + 1;
    if (next == read_.load(std::memory_order_acquire)) return false;
    VoiceFrame& slot = slots_[w];
    const std::size_t n = std::min(frame.size(), FRAME_SAMPLES);
    std::copy_n(frame.begin(), n, slot.begin());
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(n), slot.end(), 0.f);
    write_.store(next, std::memory_order_release);
    return true;
}

bool FrameQueue::pop(VoiceFrame& out) noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    out = slots_[r];
    read_.store(r + 1 == slots_.size() ? 0 : r + 1, std::memory_order_release);
    return true;
}

std::size_t FrameQueue::size() const noexcept {
    const std::size_t w = write_.load(std::memory_order_acquire);
    const std::size_t r = read_.load(std::memory_order_acquire);
    return w >= r ? w - r : w + slots_.size() - r;
}

void JitterEstimator::arrived(std::uint64_t sequence, platform::SteadyTime at) {
    using namespace std::chrono;
    if (!has_origin_ || sequence < origin_sequence_) {
        has_origin_ = true;
        origin_ = at;
        origin_sequence_ = sequence;
        history_.clear();
    }
    const auto place = origin_ + FRAME_DURATION * static_cast<std::int64_t>(sequence - origin_sequence_);
    history_.push_back({at, duration_cast<microseconds>(at - place).count()});
    const auto old = std::find_if(history_.begin(), history_.end(), [&](const Arrival& a) { return at - a.at <= WINDOW; });
    history_.erase(history_.begin(), old);
}

std::size_t JitterEstimator::target_frames() const {
    if (history_.empty()) return 1;
    const auto [lo, hi] = std::minmax_element(history_.begin(), history_.end(),
                                              [](const Arrival& a, const Arrival& b) { return a.lateness_us < b.lateness_us; });
    const auto spread = static_cast<std::size_t>(hi->lateness_us - lo->lateness_us);
    const std::size_t frame_us = std::chrono::microseconds(FRAME_DURATION).count();
    return std::min<std::size_t>(1 + spread / frame_us, PLAYBACK_RING_FRAMES - 1);
}

bool Playout::take() noexcept {
    FrameQueue& q = *queue;
    const std::size_t target = std::max<std::size_t>(q.target_frames.load(std::memory_order_relaxed), 1);
    if (!played && q.size() < target) return false;
    for (;;) {
        if (!q.pop(current)) {
            if (played && !dry) q.underruns.fetch_add(1, std::memory_order_relaxed);
            dry = true;
            return false;
        }
        played = true;
        dry = false;
        const std::size_t depth = q.size();
        window_low = std::min(window_low, depth);
        if (++takes == WINDOW_TAKES) {
            spare = window_low;
            window_low = SIZE_MAX;
            takes = 0;
        }
        // Frames that sat unused for half a second go: quiet ones first, so
        // the delay comes down without a cut in the voice; voice too when
        // more than one stood unused (a sink that fell behind, a burst).
        if (depth > 0 && spare >= target) {
            float peak = 0.f;
            for (float v : current) peak = std::max(peak, std::fabs(v));
            if (peak < QUIET_PEAK || spare > target) {
                --spare;
                q.dropped_quiet.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
        }
        position = 0;
        return true;
    }
}

bool Playout::next(float& out) noexcept {
    if (position == FRAME_SAMPLES && (!queue || !take())) {
        if (played) ++dry_samples;
        out = 0.f;
        return false;
    }
    if (dry_samples > 0) {
        if (dry_samples > queue->longest_dry_samples.load(std::memory_order_relaxed))
            queue->longest_dry_samples.store(dry_samples, std::memory_order_relaxed);
        dry_samples = 0;
    }
    out = current[position++];
    return true;
}

std::size_t Playout::queued_samples() const noexcept {
    return (queue ? queue->size() * FRAME_SAMPLES : 0) + (FRAME_SAMPLES - position);
}

}  // namespace velmora
