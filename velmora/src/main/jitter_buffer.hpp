#pragma once
// Playback's queue of whole decoded frames and the rules that keep its depth
// just above the link's jitter. The receive task puts frames in (in sequence,
// a lost one concealed by the decoder); the playback callback takes them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/clock.hpp"

namespace velmora {

inline constexpr std::size_t FRAME_SAMPLES = 960;  // 20 ms at 48 kHz
inline constexpr auto FRAME_DURATION = std::chrono::milliseconds(20);
inline constexpr std::size_t PLAYBACK_RING_SAMPLES = 19200;
inline constexpr std::size_t PLAYBACK_RING_FRAMES = PLAYBACK_RING_SAMPLES / FRAME_SAMPLES;

using VoiceFrame = std::array<float, FRAME_SAMPLES>;

// Lock-free single-producer single-consumer queue of whole frames, allocated once.
class FrameQueue {
public:
    explicit FrameQueue(std::size_t frames = PLAYBACK_RING_FRAMES) : slots_(frames + 1) {}
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Producer. False (the frame dropped) when full.
    bool push(std::span<const float> frame) noexcept;
    // Consumer. False when empty.
    bool pop(VoiceFrame& out) noexcept;
    std::size_t size() const noexcept;
    std::size_t capacity() const noexcept { return slots_.size() - 1; }

    // How deep the consumer starts again after running dry, set by the producer.
    std::atomic<std::size_t> target_frames{1};
    std::atomic<std::uint64_t> dropped_quiet{0};  // whole frames skipped to shrink the delay, mostly quiet ones
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::size_t> longest_dry_samples{0};  // silence played between two frames

private:
    std::vector<VoiceFrame> slots_;
    alignas(64) std::atomic<std::size_t> write_{0};
    alignas(64) std::atomic<std::size_t> read_{0};
};

// The spread of arrival times over the last few seconds, each packet measured
// against its sequence number's place on a 20 ms grid: the depth the playback
// needs so that the latest packet of that spread still comes in time.
class JitterEstimator {
public:
    static constexpr auto WINDOW = std::chrono::seconds(4);
    void arrived(std::uint64_t sequence, platform::SteadyTime at);
    // 1 on a steady link, one more per 20 ms of spread, at most the queue less one.
    std::size_t target_frames() const;
    void reset() { history_.clear(); }

private:
    struct Arrival {
        platform::SteadyTime at;
        std::int64_t lateness_us;  // arrival less the sequence's place on the grid
    };
    std::vector<Arrival> history_;
    bool has_origin_ = false;
    platform::SteadyTime origin_{};
    std::uint64_t origin_sequence_ = 0;
};

// Puts packets back in sequence order. A packet ahead of a missing one waits
// while the frames queued for playback can cover the wait; then the missing
// frame is concealed. A packet older than one already played is dropped; a
// jump far ahead or back (the peer restarted) starts over without concealing.
class FrameSequencer {
public:
    static constexpr std::size_t MAX_HELD = 3;
    static constexpr std::uint64_t RESTART_GAP = 50;
    static constexpr std::size_t MAX_CONCEALED = 2;  // more than this lost: their time is gone

    // `emit(bytes)` for each frame to decode, in order; empty bytes: conceal one frame.
    template <class Emit>
    void push(std::uint64_t sequence, std::span<const std::uint8_t> opus, std::size_t may_hold, Emit&& emit);
    // Whether `sequence` makes the sequencer start over (the first packet, or the peer restarted).
    bool push_restarts(std::uint64_t sequence) const {
        return !started_ || (sequence < next_ && next_ - sequence > RESTART_GAP) ||
               (sequence > next_ && sequence - next_ > RESTART_GAP);
    }

private:
    template <class Emit>
    void release(Emit& emit);
    bool started_ = false;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> held_;
};

template <class Emit>
void FrameSequencer::release(Emit& emit) {
    for (auto it = held_.find(next_); it != held_.end(); it = held_.find(next_)) {
        emit(std::span<const std::uint8_t>(it->second));
        held_.erase(it);
        ++next_;
    }
}

template <class Emit>
void FrameSequencer::push(std::uint64_t sequence, std::span<const std::uint8_t> opus, std::size_t may_hold,
                          Emit&& emit) {
    if (push_restarts(sequence)) {
        held_.clear();
        next_ = sequence;
        started_ = true;
    }
    if (sequence < next_) return;  // its time has passed
    held_.emplace(sequence, std::vector<std::uint8_t>(opus.begin(), opus.end()));
    release(emit);
    may_hold = std::min(may_hold, MAX_HELD);
    while (!held_.empty() && held_.size() > may_hold) {
        const std::uint64_t first = held_.begin()->first;
        if (first - next_ > MAX_CONCEALED) next_ = first - MAX_CONCEALED;
        emit(std::span<const std::uint8_t>());
        ++next_;
        release(emit);
    }
}

// The receive task's side: each packet measured for the jitter, the
// playback's depth target set from it, then the packet put in sequence. A
// missing frame is waited for while the frames queued cover the wait.
struct FrameReceiver {
    JitterEstimator jitter;
    FrameSequencer sequencer;

    template <class Emit>
    void push(FrameQueue& playback, std::uint64_t sequence, std::span<const std::uint8_t> opus,
              platform::SteadyTime now, Emit&& emit) {
        if (sequencer.push_restarts(sequence)) jitter.reset();
        jitter.arrived(sequence, now);
        playback.target_frames.store(jitter.target_frames(), std::memory_order_relaxed);
        sequencer.push(sequence, opus, playback.size(), emit);
    }
};

// Playback's side: whole frames out of the queue. It starts once the queue
// holds the target depth; after running dry it goes on with the first frame
// that comes, so a late packet costs only its lateness, and that lateness
// stays as depth against the next one.
struct Playout {
    std::shared_ptr<FrameQueue> queue;
    VoiceFrame current{};
    std::size_t position = FRAME_SAMPLES;  // nothing being played
    // The least depth seen at each take over the last second: frames that
    // were never needed to ride out the jitter.
    std::size_t window_low = SIZE_MAX, spare = 0;
    std::size_t takes = 0;
    std::size_t dry_samples = 0;  // silence played since the queue last ran dry
    bool played = false, dry = false;

    static constexpr std::size_t WINDOW_TAKES = 25;  // 0.5 s
    static constexpr float QUIET_PEAK = 0.02f;       // about -34 dBFS

    // The next sample to play; silence (false) while there is none.
    bool next(float& out) noexcept;
    std::size_t queued_samples() const noexcept;

private:
    bool take() noexcept;
};

}  // namespace velmora
