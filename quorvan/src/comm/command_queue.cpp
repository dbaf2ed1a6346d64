/*
 * Holds commands until the radio can take them. New commands join the back, and coalescing then
 * drops outdated values, so the front is the next one worth sending. The engine takes it with
 * next_ready, writes it, then calls mark_carried_out, which starts the next interval.
 */
#include "comm/command_queue.hpp"

#include <algorithm>

#include "comm/radio_controls.hpp"

namespace quorvan {

using Tag = RadioCommand::Tag;

bool is_coalesced_tag(Tag tag) {
    if (tag == Tag::SetFrequency) return true;
    const RadioControl* c = control_for_command(tag);
    return c != nullptr && c->coalesced;
}

namespace {

bool superseded_later(const std::deque<RadioCommand>& queue, std::size_t i) {
    const Tag tag = queue[i].tag;
    for (std::size_t j = i + 1; j < queue.size(); ++j) {
        // The queue F1, F2, SelectVfo, F3 becomes F2, SelectVfo, F3: F2 belongs to the VFO
        // selected before the switch.
        if (tag == Tag::SetFrequency && queue[j].tag == Tag::SelectVfo) return false;
        if (queue[j].tag == tag) return true;
    }
    return false;
}

}  // namespace

void coalesce_commands(std::deque<RadioCommand>& queue) {
    if (queue.size() < 2) return;
    std::size_t i = 0;
    while (i < queue.size()) {
        // After an erase the next command slides into place i, so i must not advance.
        if (is_coalesced_tag(queue[i].tag) && superseded_later(queue, i))
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

// Both times start in the past, so the first command can leave at once.
CommandQueue::CommandQueue(platform::SteadyTime start)
    : last_dispatch_(start - kDispatchInterval), last_command_(start - std::chrono::seconds(10)) {}

std::size_t CommandQueue::intake(platform::Receiver<RadioCommand>& receiver) {
    RadioCommand cmd;
    std::size_t arrived = 0;
    while (receiver.try_recv(cmd) == platform::RecvStatus::Value) {
        queue_.push_back(cmd);
        ++arrived;
    }
    coalesce_commands(queue_);
    return arrived;
}

void CommandQueue::push(const RadioCommand& cmd) {
    queue_.push_back(cmd);
    coalesce_commands(queue_);
}

std::optional<RadioCommand> CommandQueue::next_ready(platform::SteadyTime now) {
    // Taking a command does not restart the interval; without mark_carried_out the next one could
    // follow immediately.
    if (queue_.empty() || platform::elapsed_since(now, last_dispatch_) < kDispatchInterval) return std::nullopt;
    RadioCommand cmd = queue_.front();
    queue_.pop_front();
    if (cmd.tag != Tag::Shutdown) {
        last_command_ = now;
        dispatched_ = cmd;
    }
    if (cmd.tag == Tag::SetPtt) ptt_left_keyed_ = (cmd.value & 1) != 0;
    return cmd;
}

bool CommandQueue::holds_ptt_off() const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [](const RadioCommand& c) { return c.tag == Tag::SetPtt && (c.value & 1) == 0; });
}

}  // namespace quorvan
