#pragma once
// What a bridge carries between its two streams: whole frames from the
// capture card's format (rate, channel count, sample type) to the playback
// card's, through a bounded lock-free channel of frames.
//
// Channel 0 of the capture feeds every playback channel unless both cards
// have the same count. Playback starts once a cushion of `target` stays
// queued beyond the period it takes, so that a capture period arriving a
// little late finds frames waiting, and skips what was queued beyond that
// cushion while it waited; an underrun plays whole frames of silence
// and waits for the cushion again. Under clock drift the queue grows, and a
// machine that stood still can leave what it held up queued for good: once the
// least queued over a second stayed `margin` above `target`, whole frames are
// dropped down to `target`, so the delay never stays above `high` either.
// Each stream's thread calls only its own side.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio_devices.hpp"
#include "platform/rate_converter.hpp"

namespace quorvan {

struct BridgeMarks {
    std::chrono::microseconds target{40'000};
    std::chrono::microseconds high{120'000};
    std::chrono::microseconds margin{20'000};
};

class BridgePath {
public:
    BridgePath(const platform::AudioConfig& capture, const platform::AudioConfig& playback, BridgeMarks marks = {});

    // Capture thread: `count` interleaved samples; never waits. Frames that
    // find no room are dropped.
    void put(const float* in, std::size_t count);
    void put(const std::int16_t* in, std::size_t count);
    void put(const std::uint16_t* in, std::size_t count);
    // Playback thread: fills `count` interleaved samples; never waits.
    void take(float* out, std::size_t count);
    void take(std::int16_t* out, std::size_t count);
    void take(std::uint16_t* out, std::size_t count);

    // Frames queued between the two sides, at the playback rate: the delay
    // the bridge adds beyond the cards' own buffers.
    std::size_t queued_frames() const { return tail_.load() - head_.load(); }
    std::size_t target_frames() const { return target_; }
    std::size_t high_frames() const { return high_; }
    std::size_t margin_frames() const { return margin_; }
    std::uint64_t underruns() const { return underruns_.load(); }
    std::uint64_t dropped_frames() const { return dropped_.load(); }
    // Frames queued beyond the cushion when the playback (re)started: skipped.
    std::uint64_t skipped_frames() const { return skipped_.load(); }
    // Once closed both sides do nothing but silence.
    void close() { closed_.store(true); }
    const platform::AudioConfig& capture_config() const { return capture_; }
    const platform::AudioConfig& playback_config() const { return playback_; }

private:
    template <class T>
    void put_samples(const T* in, std::size_t count);
    template <class T>
    void take_samples(T* out, std::size_t count);
    void push_frames(const float* frames, std::size_t n);

    platform::AudioConfig capture_, playback_;
    std::uint16_t carried_;  // channels per frame in the channel: 1 or the shared count
    std::size_t target_, high_, margin_, capacity_;
    std::vector<float> slots_;
    // Capture side.
    std::vector<float> mapped_, converted_;
    std::unique_ptr<platform::RateConverter> converter_;
    // Playback side: the least queued after a take, over `watched_` frames.
    bool playing_ = false;
    std::size_t lowest_ = 0, watched_ = 0;
    alignas(64) std::atomic<std::size_t> tail_{0};  // frames written
    alignas(64) std::atomic<std::size_t> head_{0};  // frames read or dropped
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> underruns_{0}, dropped_{0}, skipped_{0};
};

}  // namespace quorvan
