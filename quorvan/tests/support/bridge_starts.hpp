#pragma once
// A bridge start waited for, as the tests read it: the worker did it and the
// App took its report.
#include <optional>
#include <string>

#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/frame_steps.hpp"

namespace testsupport {

// The start's error text, or none once the bridge runs.
inline std::optional<std::string> started(quorvan::App& app, quorvan::BridgeKind kind) {
    quorvan::start_bridge(app, kind);
    quorvan::settle_audio_bridges(app);
    const auto& retry = kind == quorvan::BridgeKind::Receive ? app.rx_retry : app.tx_retry;
    if (retry.last_error.empty()) return std::nullopt;
    return retry.last_error;
}
inline std::optional<std::string> rx_started(quorvan::App& app) { return started(app, quorvan::BridgeKind::Receive); }
inline std::optional<std::string> tx_started(quorvan::App& app) { return started(app, quorvan::BridgeKind::Transmit); }

// The supervision of one frame, once the worker did what it asked.
inline void supervised(quorvan::App& app) {
    quorvan::supervise_audio_bridges(app);
    quorvan::settle_audio_bridges(app);
}

}  // namespace testsupport
