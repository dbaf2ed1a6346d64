#pragma once
// Per-window repaint deadlines. Requests come from any thread; the GUI
// thread sleeps until the earliest deadline or an input event.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gui/types.hpp"

namespace platform::gui {

class RepaintScheduler {
public:
    // `wake` runs (outside the lock) when a request moves the earliest
    // deadline earlier, so a sleeping loop can recompute its wait.
    explicit RepaintScheduler(Clock& clock, std::function<void()> wake = {})
        : clock_(clock), wake_(std::move(wake)) {}

    // Keeps the earliest of the pending and the new deadline.
    void request(ViewportId id, Duration delay = Duration::zero());
    // Removes and returns the windows whose deadline has come, in id order.
    std::vector<ViewportId> take_due(SteadyTime now);
    // Removes `id`'s deadline if it has come: true when it had.
    bool take_due(ViewportId id, SteadyTime now);
    std::optional<SteadyTime> next_deadline() const;
    // How long the loop may sleep: absent means until an event.
    std::optional<Duration> wait_time(SteadyTime now) const;
    void forget(ViewportId id);
    bool pending(ViewportId id) const;

private:
    Clock& clock_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::map<ViewportId, SteadyTime> deadlines_;
};

}  // namespace platform::gui
