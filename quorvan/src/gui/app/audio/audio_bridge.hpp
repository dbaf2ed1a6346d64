#pragma once
// A running pair of audio streams between two sound cards, joined by the
// BridgePath inside their callbacks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/audio/bridge_path.hpp"
#include "platform/audio_devices.hpp"
#include "platform/clock.hpp"

namespace quorvan {

struct AudioBridge {
    std::unique_ptr<platform::AudioStream> capture;
    std::unique_ptr<platform::AudioStream> playback;
    // Closed before any stream is paused or dropped: neither callback then
    // touches it again.
    std::shared_ptr<BridgePath> path;

    AudioBridge() = default;
    AudioBridge(AudioBridge&&) noexcept = default;
    AudioBridge& operator=(AudioBridge&& o) noexcept {
        if (this != &o) {
            release();
            capture = std::move(o.capture);
            playback = std::move(o.playback);
            path = std::move(o.path);
        }
        return *this;
    }
    // Dropping a bridge stops both streams, the playback first.
    ~AudioBridge() { release(); }

    void close_path() {
        if (path) path->close();
    }
    void pause() {
        close_path();
        if (capture) capture->pause();
        if (playback) playback->pause();
    }
    void release() {
        close_path();
        playback.reset();
        capture.reset();
        path.reset();
    }
};

// A bridge as the GUI thread knows it: its streams run on the bridge
// worker, which reported it started.
struct RunningBridge {
    std::shared_ptr<BridgePath> path;
};

// A bridge wanted but failing to start: tried again at most once a second,
// its line printed only when the error text changes. `asked` numbers the
// start the worker still does; an outcome of an older one is stale.
struct BridgeRetry {
    std::optional<platform::SteadyTime> last_try;
    std::string last_error;
    std::uint64_t asked = 0;
    bool starting = false;
};

}  // namespace quorvan
