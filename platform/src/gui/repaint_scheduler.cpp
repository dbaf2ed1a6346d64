/*
 * Holds at most one repaint deadline per viewport in a map guarded by a mutex. Requests add a
 * deadline or bring it forward, and taking a due one removes it, so each repaint must be asked for
 * anew. The earliest deadline over the whole map decides whether a request calls the wake
 * callback.
 */
#include "platform/gui/repaint_scheduler.hpp"

#include <algorithm>

namespace platform::gui {

void RepaintScheduler::request(ViewportId id, Duration delay) {
    const SteadyTime due = clock_.now() + std::max(delay, Duration::zero());
    bool earlier = false;
    {
        std::lock_guard lock(mutex_);
        // The earliest deadline is read before the insertion: with 50 and 80 stored, a request due
        // at 60 wakes nobody, one due at 40 does.
        std::optional<SteadyTime> first;
        for (const auto& [_, t] : deadlines_)
            if (!first || t < *first) first = t;
        auto [it, inserted] = deadlines_.try_emplace(id, due);
        if (!inserted && due < it->second) it->second = due;
        earlier = !first || due < *first;
    }
    // Runs after the lock is released, so the callback can call this scheduler without
    // deadlocking.
    if (earlier && wake_) wake_();
}

std::vector<ViewportId> RepaintScheduler::take_due(SteadyTime now) {
    std::vector<ViewportId> due;
    std::lock_guard lock(mutex_);
    for (auto it = deadlines_.begin(); it != deadlines_.end();) {
        if (it->second <= now) {
            due.push_back(it->first);
            it = deadlines_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

bool RepaintScheduler::take_due(ViewportId id, SteadyTime now) {
    std::lock_guard lock(mutex_);
    auto it = deadlines_.find(id);
    if (it == deadlines_.end() || it->second > now) return false;
    deadlines_.erase(it);
    return true;
}

std::optional<SteadyTime> RepaintScheduler::next_deadline() const {
    std::lock_guard lock(mutex_);
    std::optional<SteadyTime> first;
    for (const auto& [_, t] : deadlines_)
        if (!first || t < *first) first = t;
    return first;
}

std::optional<Duration> RepaintScheduler::wait_time(SteadyTime now) const {
    auto next = next_deadline();
    if (!next) return std::nullopt;
    return elapsed_since(*next, now);
}

void RepaintScheduler::forget(ViewportId id) {
    std::lock_guard lock(mutex_);
    deadlines_.erase(id);
}

bool RepaintScheduler::pending(ViewportId id) const {
    std::lock_guard lock(mutex_);
    return deadlines_.count(id) != 0;
}

}  // namespace platform::gui
