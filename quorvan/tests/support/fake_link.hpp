#pragma once
// Link threads that do nothing but hand their LinkParams to the test, so the
// App's link operations run without a port.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/link_ops.hpp"

namespace testsupport {

class FakeLinks {
public:
    // `hold_token` keeps each link thread running with its lifetime token, as
    // a thread that still owns its port would, until release_tokens().
    explicit FakeLinks(bool hold_token = false);

    const quorvan::LinkLaunch& launch() const { return launch_; }

    // The params of the n-th started link (0-based); waits up to 5 s.
    quorvan::LinkParams* started(std::size_t n);
    std::size_t started_count() const;
    void release_tokens();

    // Which member of the launch started the n-th link: "serial", "tcp_client"
    // or "server".
    std::string body_of(std::size_t n);
    // Every command the n-th link received so far.
    std::vector<quorvan::RadioCommand> commands(std::size_t n);
    // An event as the link thread would send it.
    void send_event(std::size_t n, quorvan::RadioEvent ev);

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::deque<quorvan::LinkParams> links;
        std::deque<std::string> bodies;
        bool hold_token = false;
    };
    std::shared_ptr<State> state_;
    quorvan::LinkLaunch launch_;
};

quorvan::RadioEvent frequency_event(std::uint64_t hz);
quorvan::RadioEvent value_event(quorvan::RadioEvent::Tag tag, std::uint8_t v);
quorvan::RadioEvent switch_event(quorvan::RadioEvent::Tag tag, bool on);
quorvan::RadioEvent meter_event(std::uint8_t kind, std::uint8_t v);

}  // namespace testsupport

// The earlier spelling, until the last tests that use it move to testsupport.
namespace quorvan::testing {
using testsupport::FakeLinks;
using testsupport::frequency_event;
using testsupport::meter_event;
using testsupport::switch_event;
using testsupport::value_event;
}  // namespace quorvan::testing
