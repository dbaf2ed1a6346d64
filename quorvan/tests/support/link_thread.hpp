#pragma once
// One link engine on a thread of its own with its channels, as `connect`
// starts it, for the tests of the engines: its events are kept as they come.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "comm/link_params.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace testsupport {

struct LinkThread {
    // `configure` sets what the test chooses (endpoint, ports, address);
    // the channels, the stop flag and the lifetime token are set here.
    LinkThread(std::function<void(quorvan::LinkParams)> run, const std::function<void(quorvan::LinkParams&)>& configure);
    ~LinkThread();
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    void end();
    void send(const quorvan::RadioCommand& c) { commands.send(c); }

    // Takes events until one matches; the others are kept in `seen`.
    bool wait_for_event(const std::function<bool(const quorvan::RadioEvent&)>& match, platform::Duration timeout);
    void drain_events();
    // The status events so far.
    std::vector<quorvan::RadioEvent> statuses();

    quorvan::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    platform::Sender<quorvan::RadioCommand> commands;
    platform::Receiver<quorvan::RadioEvent> events;
    std::vector<quorvan::RadioEvent> seen;
    std::weak_ptr<quorvan::LinkLifetime> lifetime;
    std::atomic<bool> ended{false};
    std::thread thread;
};

}  // namespace testsupport
