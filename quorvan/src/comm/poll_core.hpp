#pragma once
// The per-turn core shared by the CI-V engines (serial port and TCP): command
// queue, the three poll schedules and the read cycle, the watchdog, the standby
// probe and the waking window. Time comes in as `now`; frames go out through
// the engine's writer, so the core runs unchanged on a fake clock.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "comm/acknowledgement.hpp"
#include "comm/command_queue.hpp"
#include "comm/engine_state.hpp"
#include "comm/radio_types.hpp"
#include "platform/clock.hpp"

namespace quorvan {

enum class PollSchedule { Slow, Scope, Normal };

struct PollPeriods {
    platform::Duration meters;
    platform::Duration transmit_state;
    platform::Duration read_cycle;
};

inline constexpr platform::Duration kSlowPollingAfterCommand = std::chrono::milliseconds(600);
inline constexpr platform::Duration kWatchdogSilence = std::chrono::milliseconds(2500);
inline constexpr platform::Duration kStandbyProbeInterval = std::chrono::seconds(2);
inline constexpr platform::Duration kWakingWindow = std::chrono::seconds(5);
inline constexpr std::size_t kReadCycleLength = 22;
// A transmit report still showing the radio keyed this long after a release
// was written means the radio never heard it (a lost or unanswered frame):
// the release goes out again, a few times at most, since after that the
// operator may be keying the radio by hand.
inline constexpr platform::Duration kReleaseUnseenAfter = std::chrono::milliseconds(500);
inline constexpr int kReleaseRepeats = 3;

PollSchedule choose_poll_schedule(platform::SteadyTime now, platform::SteadyTime last_command, bool scope_on);
PollPeriods poll_periods(PollSchedule schedule);
// Bytes after FE FE a E0 of read-cycle request `index` (0 to 21), FD excluded.
std::span<const std::uint8_t> read_cycle_request(std::size_t index);

// FE FE a E0 1C 00 00 FD: the transmitter released.
std::array<std::uint8_t, 8> ptt_off_frame(std::uint8_t civ_address);

using FrameWriter = std::function<void(std::span<const std::uint8_t>)>;

struct LinkCoreOptions {
    // The TCP engine counts the radio as answering from its first turn.
    bool radio_active_at_start = false;
    // The TCP engine keeps probing during the waking window.
    bool probe_while_waking = false;
};

// What one turn's polling did that the engine reports.
struct PollTurn {
    bool in_waking_window = false;
    // The radio fell silent: the engine prints its watchdog line and sends the
    // power-off status; the core has already gone to standby.
    bool watchdog_fired = false;
};

class LinkCore {
public:
    LinkCore(std::uint8_t civ_address, platform::SteadyTime start, LinkCoreOptions options);

    EngineState& state() { return state_; }
    const EngineState& state() const { return state_; }
    CommandQueue& queue() { return queue_; }

    // SetPower on: opens the 5-second waking window.
    void start_waking(platform::SteadyTime now);

    // Waking window, watchdog, standby probe and polling for one turn. With the
    // link closed the window still ends on time but nothing is written. Runs
    // after the turn's command, whose answer it then waits for before those of
    // its polls.
    PollTurn run_polls(platform::SteadyTime now, bool link_open, const FrameWriter& write);

    // Frame scanner and reply parser over the receive buffer until no complete
    // frame is left; the events (an acknowledged set of a virtual port's among
    // them) are appended to `events` in order. True when a frame ended standby.
    bool drain_frames(std::vector<std::uint8_t>& buffer, platform::SteadyTime now, std::vector<RadioEvent>& events);

    // The earliest moment at which a turn has something to do: a queued command
    // may leave, a poll or probe is due, the watchdog or the waking window ends.
    // Between then and now only the radio's bytes or a new command need a turn.
    platform::SteadyTime next_due(platform::SteadyTime now, bool link_open) const;

    // The transmitter may be keyed, or a release still waits in the queue.
    bool must_release_ptt() const {
        return state_.transmitting_flag || queue_.ptt_left_keyed() || queue_.holds_ptt_off();
    }

    std::size_t read_cycle_index() const { return read_cycle_index_; }

private:
    void probe(platform::SteadyTime now, const FrameWriter& write);
    void poll(platform::SteadyTime now, const FrameWriter& write);
    void read(platform::SteadyTime now, const FrameWriter& write, std::span<const std::uint8_t> request);

    LinkCoreOptions options_;
    EngineState state_;
    CommandQueue queue_;
    AckTracker acks_;
    platform::SteadyTime last_meter_poll_;
    platform::SteadyTime last_transmit_poll_;
    platform::SteadyTime last_probe_or_read_;
    bool receive_meter_toggle_ = false;
    bool reread_vfo_ = false;
    std::size_t transmit_meter_index_ = 0;
    std::size_t read_cycle_index_ = 0;
    std::vector<std::uint8_t> frame_;  // reused by drain_frames
    // The last release written, until a transmit report shows the radio unkeyed.
    std::optional<platform::SteadyTime> release_unseen_since_;
    int release_repeats_ = 0;
};

}  // namespace quorvan
