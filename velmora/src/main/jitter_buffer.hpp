#pragma once
// Playback's frames and the rules that keep their depth just above the
// link's jitter. The receive task puts each packet in as it comes; the
// playback takes whole frames in sequence, decoding each as it plays it, so
// a frame that is not there in time is concealed by the decoder at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/clock.hpp"
#include "voice_codec.hpp"

namespace velmora {

inline constexpr std::size_t FRAME_SAMPLES = 960;  // 20 ms at 48 kHz
inline constexpr auto FRAME_DURATION = std::chrono::milliseconds(20);
inline constexpr std::size_t PLAYBACK_RING_SAMPLES = 19200;
inline constexpr std::size_t PLAYBACK_RING_FRAMES = PLAYBACK_RING_SAMPLES / FRAME_SAMPLES;
inline constexpr std::size_t LARGEST_OPUS_PACKET = 1275;  // the codec's own bound on one packet

using VoiceFrame = std::array<float, FRAME_SAMPLES>;

// One received packet, as it came off the wire.
struct EncodedFrame {
    std::uint64_t sequence = 0;
    std::size_t size = 0;
    std::array<std::uint8_t, LARGEST_OPUS_PACKET> bytes{};
};

// Lock-free single-producer single-consumer queue of packets, allocated once.
class FrameQueue {
public:
    explicit FrameQueue(std::size_t frames = PLAYBACK_RING_FRAMES) : slots_(frames + 1) {}
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Producer. False (the packet dropped) when full or longer than any packet of the codec.
    bool push(std::uint64_t sequence, std::span<const std::uint8_t> opus) noexcept;
    // Consumer. False when empty.
    bool pop(EncodedFrame& out) noexcept;
    std::size_t size() const noexcept;
    std::size_t capacity() const noexcept { return slots_.size() - 1; }

    // The depth the playback keeps, set by the producer from the jitter.
    std::atomic<std::size_t> target_frames{1};
    // Set by the consumer.
    std::atomic<std::size_t> at_hand{0};              // frames the playback holds beyond the one playing
    std::atomic<std::uint64_t> dropped_quiet{0};      // whole frames skipped to shrink the delay, mostly quiet ones
    std::atomic<std::uint64_t> underruns{0};          // times nothing was at hand when a frame was due
    std::atomic<std::uint64_t> concealed{0};          // frames missing at their turn, made up by the decoder
    std::atomic<std::uint64_t> late{0};               // packets that came after their frame was concealed
    std::atomic<std::uint64_t> grown{0};              // quiet frames added to deepen the playback
    std::atomic<std::size_t> longest_concealed_run{0};  // frames concealed in a row
    std::atomic<std::size_t> longest_lost_run{0};       // of those, missing while later ones were at hand
    std::atomic<std::size_t> longest_dry_samples{0};  // silence played between two frames

private:
    std::vector<EncodedFrame> slots_;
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
    // 1 on a steady link, one more per 20 ms of spread, at most the ring less one.
    std::size_t target_frames() const;
    void reset() {
        history_.clear();
        has_origin_ = false;
    }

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

// A sequence number that far from the expected one means the peer started over.
inline constexpr std::uint64_t RESTART_GAP = 50;
inline bool sequence_restarts(std::uint64_t expected, std::uint64_t sequence) {
    return (sequence < expected && expected - sequence > RESTART_GAP) ||
           (sequence > expected && sequence - expected > RESTART_GAP);
}

// The receive task's side: each packet measured for the jitter, the
// playback's depth target set from it, then the packet handed on.
struct FrameReceiver {
    JitterEstimator jitter;
    bool started = false;
    std::uint64_t expected = 0;

    void push(FrameQueue& playback, std::uint64_t sequence, std::span<const std::uint8_t> opus,
              platform::SteadyTime now) {
        if (!started || sequence_restarts(expected, sequence)) {
            jitter.reset();
            expected = sequence;
            started = true;
        }
        expected = std::max(expected, sequence + 1);
        jitter.arrived(sequence, now);
        playback.target_frames.store(jitter.target_frames(), std::memory_order_relaxed);
        playback.push(sequence, opus);
    }
};

// Playback's side: whole frames in sequence, each decoded as its turn comes.
// It starts once the target depth is at hand. A frame missing at its turn
// is concealed: when later ones are there it was lost (or comes too late, and
// is then dropped); when nothing is there the link is late, and the frame it
// brings next still plays after the concealment, which leaves that lateness
// as depth against the next one, and covers that frame if it never comes.
// While frames miss their turn and the depth is below what the jitter asks, a
// frame of depth is added at a quiet moment; depth that goes unused goes
// again in whole frames, quiet ones first.
struct Playout {
    explicit Playout(std::shared_ptr<FrameQueue> q);
    Playout(Playout&&) noexcept = default;
    Playout& operator=(Playout&&) noexcept = default;

    std::shared_ptr<FrameQueue> queue;
    std::unique_ptr<VoiceDecoder> decoder;
    VoiceFrame current{};
    std::size_t position = FRAME_SAMPLES;  // nothing being played

    static constexpr std::size_t HELD_FRAMES = PLAYBACK_RING_FRAMES;
    static constexpr std::size_t WINDOW_TAKES = 25;  // 0.5 s
    static constexpr float QUIET_PEAK = 0.02f;       // about -34 dBFS
    // Frames concealed in a row with nothing at hand; then the link is taken
    // as gone quiet and silence plays until a frame comes.
    static constexpr std::size_t MAX_STRETCH = 3;
    // Concealed at a time meanwhile: the decoder's own step, 10 ms (asked
    // for less it still conceals 10 ms and fades twice as fast). A frame that
    // comes halfway through it cuts it short, so lateness adds 5 ms at a time.
    static constexpr std::size_t STRETCH_SAMPLES = 480;
    static constexpr std::size_t STRETCH_LOOK = 240;

    // The next sample to play; silence (false) while there is none.
    bool next(float& out) noexcept;
    std::size_t queued_samples() const noexcept;

private:
    bool take() noexcept;
    void drain() noexcept;
    void place(const EncodedFrame& frame) noexcept;
    void forget(std::uint64_t sequence) noexcept;
    // Frames from the one due to the newest at hand, holes included.
    std::size_t span() const noexcept { return held_count_ ? newest_ - next_ + 1 : 0; }
    bool decode(std::span<const std::uint8_t> opus) noexcept;
    bool conceal(std::size_t samples) noexcept;
    void end_stretch() noexcept;
    bool stretch_overtaken() noexcept;

    struct Slot {
        bool present = false;
        EncodedFrame frame;
    };
    std::vector<Slot> held_;  // by sequence, modulo its size
    std::unique_ptr<EncodedFrame> incoming_;
    std::size_t held_count_ = 0;
    std::uint64_t next_ = 0, newest_ = 0;
    bool started_ = false, playing_ = false;
    std::size_t length_ = FRAME_SAMPLES;  // of `current`
    std::size_t stretched_ = 0;  // samples concealed in a row with nothing at hand
    std::size_t covered_ = 0;    // of those, not yet matched by a frame that came
    bool stretching_ = false;    // `current` holds such a concealment
    bool missed_ = false;        // a frame was concealed since the depth last grew
    bool grow_ = false;          // the next take adds a frame of depth
    std::size_t concealed_run_ = 0, lost_run_ = 0;
    // The least depth seen at each take over the last half second: frames
    // that were never needed to ride out the jitter.
    std::size_t window_low_ = SIZE_MAX, spare_ = 0, takes_ = 0;
    std::size_t dry_samples_ = 0;  // silence played since the last frame
    bool played_ = false;
};

}  // namespace velmora
