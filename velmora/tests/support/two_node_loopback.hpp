#pragma once
// Two nodes on loopback, each on its own sound devices of a private sound
// server: a 1 kHz tone handed to one node's capture device is timed and
// measured as it comes out of the other node's playback device.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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

class TwoNodeLoopback {
public:
    TwoNodeLoopback();
    ~TwoNodeLoopback();
    TwoNodeLoopback(const TwoNodeLoopback&) = delete;
    TwoNodeLoopback& operator=(const TwoNodeLoopback&) = delete;

    // Sound server, the test's streams, then both nodes streaming to each
    // other; a text saying what failed, nothing once the voice flows.
    std::optional<std::string> start();
    // One tone burst across, after a burst through the test's streams alone.
    Crossing cross(Direction d);
    static const char* name(Direction d);
    // Both nodes stopped and gone, the sound layer and server down.
    void stop();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace velmora::loopback
