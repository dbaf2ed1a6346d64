/*
 * The constructor makes a command channel and an event channel, gives the engine its ends and runs
 * it on a thread. Events the test takes from the channel are appended to `seen`, which the waits
 * and statuses() search. end() raises the stop flag and joins, so it returns only once the engine
 * has.
 */
#include "link_thread.hpp"

#include <chrono>

namespace testsupport {

using namespace quorvan;

LinkThread::LinkThread(std::function<void(LinkParams)> run, const std::function<void(LinkParams&)>& configure) {
    auto [cmd_tx, cmd_rx] = platform::make_channel<RadioCommand>();
    auto [ev_tx, ev_rx] = platform::make_channel<RadioEvent>();
    commands = cmd_tx;
    events = std::move(ev_rx);
    LinkParams p;
    // Runs first, so the channels, flag and token set below replace anything it put in those
    // fields.
    configure(p);
    p.command_receiver = std::move(cmd_rx);
    p.event_sender = std::move(ev_tx);
    p.proxy_command_sender = cmd_tx;
    p.stop_flag = stop;
    p.lifetime = std::make_shared<LinkLifetime>();
    // Only a weak reference is kept: the test can watch the token expire without keeping it alive.
    lifetime = p.lifetime;
    thread = std::thread([this, run = std::move(run), p = std::move(p)]() mutable {
        // The params are moved into the call and destroyed with it, so the engine's own copy of
        // them is gone before `ended` turns true.
        run(std::move(p));
        ended = true;
    });
}

LinkThread::~LinkThread() { end(); }

void LinkThread::end() {
    stop->store(true);
    if (thread.joinable()) thread.join();
}

bool LinkThread::wait_for_event(const std::function<bool(const RadioEvent&)>& match, platform::Duration timeout) {
    // An event taken earlier satisfies the wait at once, even if it came before this call.
    for (const auto& ev : seen)
        if (match(ev)) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        RadioEvent ev;
        if (events.recv_for(ev, std::chrono::milliseconds(20)) == platform::RecvStatus::Value) {
            seen.push_back(ev);
            if (match(ev)) return true;
        }
    }
    return false;
}

void LinkThread::drain_events() {
    RadioEvent ev;
    while (events.try_recv(ev) == platform::RecvStatus::Value) seen.push_back(ev);
}

std::vector<RadioEvent> LinkThread::statuses() {
    drain_events();
    std::vector<RadioEvent> out;
    for (const auto& ev : seen)
        if (ev.tag == RadioEvent::Tag::Status) out.push_back(ev);
    return out;
}

}  // namespace testsupport
