#pragma once
// The queue between the GUI's commands and the radio: superseded values are
// merged away and at most one command leaves per 20 ms.
#include <chrono>
#include <deque>
#include <optional>
#include <utility>

#include "comm/radio_types.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace quorvan {

inline constexpr platform::Duration kDispatchInterval = std::chrono::milliseconds(20);

// Value commands (frequency, levels) of which only the latest matters.
bool is_coalesced_tag(RadioCommand::Tag tag);

// Removes every value command that a later one of the same tag supersedes,
// keeping the order of the rest. A frequency followed by a SelectVfo before the
// next frequency stays: it is meant for the other VFO.
void coalesce_commands(std::deque<RadioCommand>& queue);

class CommandQueue {
public:
    explicit CommandQueue(platform::SteadyTime start);

    // Moves every waiting command in (a closed channel counts as empty), then
    // coalesces. Returns how many arrived.
    std::size_t intake(platform::Receiver<RadioCommand>& receiver);
    void push(const RadioCommand& cmd);

    // The front command, once 20 ms have passed since the last one was carried
    // out. Stamps the last command time with `now`.
    std::optional<RadioCommand> next_ready(platform::SteadyTime now);
    // When the command (and any pause inside it) is done; discarded commands too.
    void mark_carried_out(platform::SteadyTime when) { last_dispatch_ = when; }
    // When the front command may leave.
    platform::SteadyTime ready_at() const { return last_dispatch_ + kDispatchInterval; }

    // The command next_ready handed out last, once; none for Shutdown.
    std::optional<RadioCommand> take_dispatched() { return std::exchange(dispatched_, std::nullopt); }

    platform::SteadyTime last_command_time() const { return last_command_; }
    // A SetPtt off still waiting: it must reach the radio before the engine ends.
    bool holds_ptt_off() const;
    // The last SetPtt that left was on. A transmit report read just after it
    // may still describe the moment before, so the state flag alone is not proof.
    bool ptt_left_keyed() const { return ptt_left_keyed_; }
    const std::deque<RadioCommand>& pending() const { return queue_; }

private:
    std::deque<RadioCommand> queue_;
    platform::SteadyTime last_dispatch_;
    platform::SteadyTime last_command_;
    bool ptt_left_keyed_ = false;
    std::optional<RadioCommand> dispatched_;
};

}  // namespace quorvan
