/*
 * Each launch body moves the LinkParams it was given into a shared State and wakes the test
 * waiting in started(). From then on the test plays the link itself, taking commands from the
 * stored receiver and sending events through the stored sender. One mutex guards the State, and
 * its condition variable signals both a new link and the release of held tokens.
 */
#include "fake_link.hpp"

#include <chrono>

namespace testsupport {

using namespace quorvan;

FakeLinks::FakeLinks(bool hold_token) : state_(std::make_shared<State>()) {
    state_->hold_token = hold_token;
    // The bodies capture the shared State, not `this`, so a thread still held in its wait keeps
    // the State alive after FakeLinks is gone.
    auto body = [s = state_](const char* name) {
        return [s, name](LinkParams p) {
            std::unique_lock lock(s->mutex);
            // Done before the params are stored, so the token is already gone when started() hands
            // them out.
            if (!s->hold_token) p.lifetime.reset();
            s->links.push_back(std::move(p));
            s->bodies.emplace_back(name);
            s->cv.notify_all();
            // A thread that still owns its port lives on, stop flag or not.
            s->cv.wait(lock, [&] { return !s->hold_token; });
        };
    };
    launch_ = LinkLaunch{body("serial"), body("tcp_client"), body("server")};
}

LinkParams* FakeLinks::started(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return state_->links.size() > n; });
    // The pointer is used after the lock is released. That works because push_back on a deque
    // leaves references to its elements valid.
    return state_->links.size() > n ? &state_->links[n] : nullptr;
}

std::string FakeLinks::body_of(std::size_t n) {
    // started() has let go of the mutex by the next line, which matters because it can't be locked
    // twice by one thread.
    if (!started(n)) return {};
    std::lock_guard lock(state_->mutex);
    return state_->bodies[n];
}

std::size_t FakeLinks::started_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->links.size();
}

void FakeLinks::release_tokens() {
    std::lock_guard lock(state_->mutex);
    // Clearing the flag ends the waits and also makes links launched later drop their token at
    // once.
    state_->hold_token = false;
    for (LinkParams& p : state_->links) p.lifetime.reset();
    state_->cv.notify_all();
}

std::vector<RadioCommand> FakeLinks::commands(std::size_t n) {
    std::vector<RadioCommand> out;
    LinkParams* p = started(n);
    if (!p) return out;
    while (auto c = p->command_receiver.try_recv()) out.push_back(*c);
    return out;
}

void FakeLinks::send_event(std::size_t n, RadioEvent ev) {
    if (LinkParams* p = started(n)) (void)p->event_sender.send(std::move(ev));
}

RadioEvent frequency_event(std::uint64_t hz) {
    RadioEvent e;
    e.tag = RadioEvent::Tag::Frequency;
    e.frequency = hz;
    return e;
}

RadioEvent value_event(RadioEvent::Tag tag, std::uint8_t v) {
    RadioEvent e;
    e.tag = tag;
    e.value = v;
    return e;
}

RadioEvent switch_event(RadioEvent::Tag tag, bool on) {
    RadioEvent e;
    e.tag = tag;
    e.on = on;
    return e;
}

RadioEvent meter_event(std::uint8_t kind, std::uint8_t v) {
    RadioEvent e;
    e.tag = RadioEvent::Tag::Meter;
    e.kind = kind;
    e.value = v;
    return e;
}

}  // namespace testsupport
