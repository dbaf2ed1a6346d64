#pragma once
// The far end of command_channel for tests of the controls: it holds the
// receiver and hands back what the App sent.
#include <optional>
#include <vector>

#include "gui/app/app.hpp"

namespace testsupport {

class CommandTap {
public:
    // Gives `app` a command sender; nothing else of the App changes.
    void attach_sender(quorvan::App& app) {
        auto [tx, rx] = platform::make_channel<quorvan::RadioCommand>();
        app.command_sender = std::move(tx);
        rx_.emplace(std::move(rx));
    }
    // The same, with the link running and the radio answered or not.
    void attach(quorvan::App& app, bool answered) {
        attach_sender(app);
        app.link_running = true;
        app.radio_answered = answered;
    }
    // Every command sent since the last call; none before a sender exists.
    std::vector<quorvan::RadioCommand> sent() {
        std::vector<quorvan::RadioCommand> out;
        if (rx_)
            while (auto c = rx_->try_recv()) out.push_back(*c);
        return out;
    }

private:
    std::optional<platform::Receiver<quorvan::RadioCommand>> rx_;
};

}  // namespace testsupport

// The earlier spelling, until the last tests that use it move to testsupport.
namespace quorvan::testing {
using testsupport::CommandTap;
}  // namespace quorvan::testing
