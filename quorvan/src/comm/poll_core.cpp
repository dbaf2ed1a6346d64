/*
 * Decides what to ask the radio and when, and sorts out what comes back. run_polls notes the
 * command just dispatched, then handles the waking window, the watchdog, and either standby probes
 * or the regular polls. drain_frames cuts the received bytes into frames, parses them and matches
 * them with the waiting requests; it may queue another transmit release or ask for a VFO re-read,
 * which a later run_polls carries out. next_due tells how long the caller may sleep, so its
 * conditions must stay in step with those of run_polls.
 */
#include "comm/poll_core.hpp"

#include <algorithm>

#include "comm/civ_codec.hpp"
#include "comm/civ_frame.hpp"
#include "comm/radio_controls.hpp"
#include "comm/command_encoding.hpp"
#include "comm/reply_parser.hpp"

namespace quorvan {

using namespace std::chrono_literals;
using platform::elapsed_since;

namespace {

using ReadRequest = ControlRead;

// The VFO's frequency and mode first, as a standby probe and a VFO re-read
// need them; the table's controls; the scope span last, read less often.
constexpr std::array<ReadRequest, kReadCycleLength> make_read_cycle() {
    std::array<ReadRequest, kReadCycleLength> cycle{};
    std::size_t n = 0;
    cycle[n++] = {{0x03}, 1};
    cycle[n++] = {{0x04}, 1};
    cycle[n++] = {{0x07}, 1};
    cycle[n++] = {{0x0F}, 1};
    for (const RadioControl& c : kRadioControls)
        if (c.read_in_cycle) cycle[n++] = control_read(c);
    cycle[n++] = {{0x27, 0x15}, 2};
    return cycle;
}

constexpr auto kReadCycle = make_read_cycle();
// Too small a length already fails while the array is built at compile time; too large a one
// leaves zeros at the end, which this catches.
static_assert(kReadCycle.back().bytes[0] == 0x27, "kReadCycleLength counts every read of the cycle");

constexpr std::array<std::uint8_t, 4> kTransmitMeters{0x11, 0x12, 0x13, 0x14};

// Poll frames are tiny and fixed: built on the stack, never allocated.
void write_request(const FrameWriter& write, std::uint8_t address, std::span<const std::uint8_t> body) {
    // Four header bytes and the end mark leave room for a body of at most five bytes; nothing
    // checks this.
    std::array<std::uint8_t, 10> frame{kCivPreamble, kCivPreamble, address, kControllerAddress};
    std::size_t n = 4;
    for (std::uint8_t b : body) frame[n++] = b;
    frame[n++] = kCivEnd;
    write(std::span<const std::uint8_t>(frame.data(), n));
}

}  // namespace

PollSchedule choose_poll_schedule(platform::SteadyTime now, platform::SteadyTime last_command, bool scope_on) {
    // A recent command wins over the scope schedule, leaving the line free while the user is
    // turning a control.
    if (elapsed_since(now, last_command) < kSlowPollingAfterCommand) return PollSchedule::Slow;
    return scope_on ? PollSchedule::Scope : PollSchedule::Normal;
}

PollPeriods poll_periods(PollSchedule schedule) {
    switch (schedule) {
        case PollSchedule::Slow: return {800ms, 1000ms, 1500ms};
        case PollSchedule::Scope: return {80ms, 250ms, 500ms};
        case PollSchedule::Normal: break;
    }
    return {40ms, 150ms, 250ms};
}

std::span<const std::uint8_t> read_cycle_request(std::size_t index) {
    // The span points into the static table, so it stays valid; an index past the cycle throws.
    const ReadRequest& r = kReadCycle.at(index);
    return {r.bytes.data(), r.size};
}

std::array<std::uint8_t, 8> ptt_off_frame(std::uint8_t civ_address) {
    return {kCivPreamble, kCivPreamble, civ_address, kControllerAddress, 0x1C, 0x00, 0x00, kCivEnd};
}

LinkCore::LinkCore(std::uint8_t civ_address, platform::SteadyTime start, LinkCoreOptions options)
    : options_(options),
      queue_(start),
      last_meter_poll_(start),
      last_transmit_poll_(start),
      last_probe_or_read_(start) {
    state_.civ_address = civ_address;
    state_.radio_active = options.radio_active_at_start;
    state_.last_accepted_frame = start;
    state_.wake_start = start;
}

void LinkCore::start_waking(platform::SteadyTime now) {
    state_.waking = true;
    state_.wake_start = now;
    state_.last_accepted_frame = now;
}

PollTurn LinkCore::run_polls(platform::SteadyTime now, bool link_open, const FrameWriter& write) {
    PollTurn turn;
    // Without a link the command was kept in the state only: nothing will answer it.
    if (auto cmd = queue_.take_dispatched(); cmd && link_open) {
        // Answers are matched in the order of the writes, so the command is noted before this
        // turn's reads.
        acks_.command_written(*cmd, state_, now);
        if (cmd->tag == RadioCommand::Tag::SetPtt) {
            if ((cmd->value & 1) != 0) {
                release_unseen_since_.reset();
                release_repeats_ = 0;
            } else {
                // The repeat count is not reset here: a repeated release passes through this line
                // too, and a reset would lift the limit on repeats.
                release_unseen_since_ = now;
            }
        }
    }
    if (state_.waking) {
        if (elapsed_since(now, state_.wake_start) < kWakingWindow) {
            if (link_open && options_.probe_while_waking) probe(now, write);
            turn.in_waking_window = true;
            return turn;
        }
        // The watchdog counts from the end of the window.
        state_.last_accepted_frame = now;
        state_.waking = false;
    }
    if (!link_open) return turn;

    if (state_.radio_active && elapsed_since(now, state_.last_accepted_frame) >= kWatchdogSilence) {
        turn.watchdog_fired = true;
        // Cleared before the choice below, so this same turn goes on with a probe instead of the
        // full polling.
        state_.radio_active = false;
    }
    // The request is kept while the radio is in standby. These two reads leave last_probe_or_read_
    // alone, so the read cycle keeps its pace.
    if (state_.radio_active && reread_vfo_) {
        // Outside software reads the VFO it just selected next.
        read(now, write, read_cycle_request(0));
        read(now, write, read_cycle_request(1));
        reread_vfo_ = false;
    }
    if (state_.radio_active)
        poll(now, write);
    else
        probe(now, write);
    return turn;
}

// Gives the earliest moment at which run_polls or the queue has something to do. A time already
// past means at once; max means that nothing is pending, as with a closed link, an empty queue and
// no waking.
platform::SteadyTime LinkCore::next_due(platform::SteadyTime now, bool link_open) const {
    auto due = platform::SteadyTime::max();
    const auto at = [&due](platform::SteadyTime t) { due = std::min(due, t); };
    if (!queue_.pending().empty()) at(queue_.ready_at());
    if (state_.waking) {
        at(state_.wake_start + kWakingWindow);
        if (link_open && options_.probe_while_waking) at(last_probe_or_read_ + kStandbyProbeInterval);
        return due;
    }
    if (!link_open) return due;
    if (!state_.radio_active) {
        at(last_probe_or_read_ + kStandbyProbeInterval);
        return due;
    }
    if (reread_vfo_) at(now);
    at(state_.last_accepted_frame + kWatchdogSilence);
    const PollSchedule schedule = choose_poll_schedule(now, queue_.last_command_time(), state_.scope_on);
    // The faster schedule takes over once the user has let go.
    if (schedule == PollSchedule::Slow) at(queue_.last_command_time() + kSlowPollingAfterCommand);
    const PollPeriods periods = poll_periods(schedule);
    at(last_meter_poll_ + periods.meters);
    at(last_transmit_poll_ + periods.transmit_state);
    // The read cycle rests during transmission, so its overdue time must not count here, or the
    // caller would wake again and again for nothing.
    if (!state_.transmitting_flag) {
        const bool span_read = read_cycle_index_ == kReadCycleLength - 1;
        at(last_probe_or_read_ + (span_read ? 3 * periods.read_cycle : periods.read_cycle));
    }
    return due;
}

void LinkCore::probe(platform::SteadyTime now, const FrameWriter& write) {
    // Probes and the read cycle share this stamp, so a probe sent just before the radio wakes also
    // delays the first cycle read.
    if (elapsed_since(now, last_probe_or_read_) < kStandbyProbeInterval) return;
    read(now, write, read_cycle_request(0));
    last_probe_or_read_ = now;
}

void LinkCore::poll(platform::SteadyTime now, const FrameWriter& write) {
    const PollPeriods periods = poll_periods(choose_poll_schedule(now, queue_.last_command_time(), state_.scope_on));

    if (elapsed_since(now, last_meter_poll_) >= periods.meters) {
        std::uint8_t kind;
        if (state_.transmitting_flag) {
            // One meter is read per period, in turn: at 40 ms each, all four are refreshed every
            // 160 ms at best.
            kind = kTransmitMeters[transmit_meter_index_];
            transmit_meter_index_ = (transmit_meter_index_ + 1) % kTransmitMeters.size();
        } else {
            kind = receive_meter_toggle_ ? 0x02 : 0x01;
            receive_meter_toggle_ = !receive_meter_toggle_;
        }
        const std::uint8_t body[] = {0x15, kind};
        read(now, write, body);
        last_meter_poll_ = now;
    }

    // Polled during transmission as well, since its answer shows when transmission has ended.
    if (elapsed_since(now, last_transmit_poll_) >= periods.transmit_state) {
        const std::uint8_t body[] = {0x1C, 0x00};
        read(now, write, body);
        last_transmit_poll_ = now;
    }

    if (!state_.transmitting_flag) {
        // The scope span changes rarely: its read waits three periods.
        const auto period = read_cycle_index_ == kReadCycleLength - 1 ? 3 * periods.read_cycle : periods.read_cycle;
        if (elapsed_since(now, last_probe_or_read_) >= period) {
            read(now, write, read_cycle_request(read_cycle_index_));
            // The index keeps its place through a transmission, so the cycle resumes where it
            // stopped and the later reads are not starved.
            read_cycle_index_ = (read_cycle_index_ + 1) % kReadCycleLength;
            last_probe_or_read_ = now;
        }
    }
}

void LinkCore::read(platform::SteadyTime now, const FrameWriter& write, std::span<const std::uint8_t> request) {
    write_request(write, state_.civ_address, request);
    // Every read must be noted, or its answer would be credited to another waiting request.
    acks_.read_written(request, now);
}

bool LinkCore::drain_frames(std::vector<std::uint8_t>& buffer, platform::SteadyTime now,
                            std::vector<RadioEvent>& events) {
    bool left_standby = false;
    while (buffer.size() >= 2) {
        const ScanStep step = extract_civ_frame(buffer, state_.civ_address, frame_);
        if (step == ScanStep::NeedMore) break;
        // A frame that is not for us has already left the buffer, so the loop goes on to the next
        // one.
        if (step != ScanStep::Accepted) continue;
        // Tested before the parser is handed the state, so it tells how things stood when the
        // frame arrived.
        if (!state_.radio_active) left_standby = true;
        std::optional<RadioEvent> ev = parse_reply(frame_, state_, now);
        // The tracker gets the frame even when the parser made no event of it, as it works from
        // the raw bytes too.
        std::vector<RadioEvent> acknowledged = acks_.take_frame(frame_, ev ? &*ev : nullptr, now);
        if (ev && ev->tag == RadioEvent::Tag::Transmit) {
            if (!ev->on) {
                release_unseen_since_.reset();
                // A report of transmission soon after a release may be out of date, so it counts
                // only from kReleaseUnseenAfter on. Then one more release is queued, unless one is
                // already waiting or the repeats are used up. The timer stays clear until
                // run_polls sees that release dispatched, so further reports meanwhile queue
                // nothing.
                release_repeats_ = 0;
            } else if (release_unseen_since_ && elapsed_since(now, *release_unseen_since_) >= kReleaseUnseenAfter &&
                       release_repeats_ < kReleaseRepeats && !queue_.holds_ptt_off()) {
                ++release_repeats_;
                release_unseen_since_.reset();
                queue_.push(RadioCommand::with_switch(RadioCommand::Tag::SetPtt, false));
            }
        }
        // Moved only now, since the tracker and the test above still needed it; the parsed event
        // goes ahead of the reports derived from the same frame.
        if (ev) events.push_back(std::move(*ev));
        for (RadioEvent& report : acknowledged) events.push_back(std::move(report));
        if (acks_.take_vfo_reread()) reread_vfo_ = true;
    }
    return left_standby;
}

}  // namespace quorvan
