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

namespace quorvan::testing {

class FakeLinks {
public:
    // `hold_token` keeps each connection's lifetime token, as a thread that
    // still owns its port would, until release_tokens().
    explicit FakeLinks(bool hold_token = false);

    const LinkLaunch& launch() const { return launch_; }

    // The params of the n-th started link (0-based); waits up to 5 s.
    LinkParams* started(std::size_t n);
    std::size_t started_count() const;
    void release_tokens();

    // Which member of the launch started the n-th link: "serial", "tcp_client"
    // or "server".
    std::string body_of(std::size_t n);
    // Every command the n-th link received so far.
    std::vector<RadioCommand> commands(std::size_t n);
    // An event as the link thread would send it.
    void send_event(std::size_t n, RadioEvent ev);

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::deque<LinkParams> links;
        std::deque<std::string> bodies;
        bool hold_token = false;
    };
    std::shared_ptr<State> state_;
    LinkLaunch launch_;
};

RadioEvent frequency_event(std::uint64_t hz);
RadioEvent value_event(RadioEvent::Tag tag, std::uint8_t v);
RadioEvent switch_event(RadioEvent::Tag tag, bool on);
RadioEvent meter_event(std::uint8_t kind, std::uint8_t v);

}  // namespace quorvan::testing
