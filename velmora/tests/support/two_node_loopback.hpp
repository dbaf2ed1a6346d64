#pragma once
// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone handed to one node's capture device is timed and
// measured as it comes out of the other node's playback device. The nodes
// talk directly, or through a jittery lossy relay.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "jittery_relay.hpp"
#include "netns_path.hpp"
#include "main/voice_audio.hpp"
#include "main/voip_app.hpp"

namespace velmora::loopback {

inline constexpr double TONE_HZ = 1000.0;

// Longer than a full frame queue plus a full playback ring: the voice is held
// somewhere it must not be. A loaded machine stays well below it.
inline constexpr double LATENCY_FAULT_MS =
    VOICE_FRAME_CAPACITY * 20.0 + PLAYBACK_RING_SAMPLES * 1000.0 / SAMPLE_RATE + 140.0;

enum Direction { RADIO_TO_OPERATOR = 0, OPERATOR_TO_RADIO = 1 };

struct Crossing {
    bool calibration_heard = false;  // the test's own streams carried the tone
    bool heard = false;              // the tone came out of the other node within 3 s
    double node_ms = 0;              // one-way latency of the nodes, the test's own buffering taken off
    double through_ms = 0;           // onset to onset through the test's streams and the nodes
    double own_ms = 0;               // the test's streams alone
    double pitch = 0;                // of 500 ms of what came out
    std::size_t queued = 0;          // samples in the receiving node's playback queue afterwards
};

// Length of the windows a held tone is judged in: half a period of the tone,
// so every window of it at full level holds a crest, and a quiet stretch of
// L ms is read as L - 0.5 to L ms, never more: where the windows fall can take
// at most one off.
inline constexpr double LEVEL_WINDOW_MS = 0.5;

// A tone held for seconds, judged from its first sample heard on. A gap is
// a run of windows 20 dB under the median level: the decoder's concealment
// of a lost frame fades a steady tone but stays above that, silence does not.
struct HeldTone {
    bool heard = false;
    double seconds = 0;         // of tone judged
    double median_level = 0;    // of each window's peak
    int dips = 0;               // runs of windows under half the median level
    int gaps = 0;
    double longest_gap_ms = 0;
    // The longest gap outside the stretches a pause of the machine reaches
    // (from 30 ms before it to a crossing and 150 ms after it).
    double longest_unfrozen_gap_ms = 0;
    // Of those, the longest at a moment the test's streams alone had none:
    // the sound server starved on a loaded machine cuts every stream at once.
    double longest_node_gap_ms = 0;
    double node_gaps_ms = 0;  // all of those together
    // Of those, the most one outlasts the frames concealed into it (one at
    // least, with the good frames between them).
    double longest_beyond_concealment_ms = -20;
    // The receiving node's playback afterwards.
    double longest_dry_ms = 0;  // silence it played between two frames while the tone was held
    std::uint64_t underruns = 0, shed = 0, concealed = 0, late = 0, grown = 0;
    std::size_t longest_concealed_run = 0;  // frames concealed in a row
    std::size_t longest_lost_run = 0;       // frames lost in a row on the way
    std::size_t target_frames = 0;
};

// How a path of a given shape is made: a relay of the test's own on
// loopback, or two network namespaces with a filter between them.
enum class PathVia { Relay, Namespaces };

class TwoNodeLoopback {
public:
    // Nodes that talk directly, or through a path of that shape.
    explicit TwoNodeLoopback(std::optional<PathShape> path = std::nullopt, PathVia via = PathVia::Relay);
    ~TwoNodeLoopback();
    TwoNodeLoopback(const TwoNodeLoopback&) = delete;
    TwoNodeLoopback& operator=(const TwoNodeLoopback&) = delete;

    // Sound server, the test's streams, then both nodes streaming to each
    // other; a text saying what failed, nothing once the voice flows.
    std::optional<std::string> start();
    // One tone burst across, after a burst through the test's streams alone.
    Crossing cross(Direction d);
    // A tone into both nodes at once for `length`, and through the test's streams alone.
    // The machine's pauses are watched meanwhile (`freezes_watched` false when
    // they could not be: no real-time scheduling).
    struct Held {
        std::array<HeldTone, 2> through;  // by Direction
        HeldTone own;
        bool freezes_watched = false;
        std::size_t freezes = 0;
        double longest_freeze_ms = 0;
    };
    Held hold(std::chrono::seconds length);
    // What the relay did so far; zeros without one.
    JitteryRelay::Counts relay_counts() const;
    static const char* name(Direction d);
    // Both nodes stopped and gone, the sound layer and server down.
    void stop();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace velmora::loopback
