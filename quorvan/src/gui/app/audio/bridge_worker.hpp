#pragma once
// The thread that opens and closes the bridges' streams: a start costs a
// sound server tens of milliseconds and a stop more, which the GUI thread
// must not wait through at every keying. The GUI thread asks; the worker
// does the asks in order and reports each start's outcome.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/app/audio/audio_bridge.hpp"

namespace quorvan {

enum class BridgeKind : std::uint8_t { Receive, Transmit };

// What a start reads of the App, taken when it is asked.
struct BridgeCards {
    platform::AudioDevices* layer = nullptr;
    std::string capture, playback;
};

// One start done: the running bridge's path, or its error text.
struct BridgeOutcome {
    BridgeKind kind;
    std::uint64_t ask;
    std::shared_ptr<BridgePath> path;
    std::optional<std::string> error;
};

// Opens and stores one bridge; the error text, or none once it runs and
// its line is printed. Stopping: the channel closed, both streams paused,
// the line printed, then the playback stream dropped and the capture.
std::optional<std::string> open_bridge(std::optional<AudioBridge>& slot, BridgeKind kind, const BridgeCards& cards);
void close_bridge(std::optional<AudioBridge>& slot, BridgeKind kind);

class BridgeWorker {
public:
    // `wake` runs after each start's report, for the GUI thread to take it.
    explicit BridgeWorker(std::function<void()> wake = {});
    // Does the stops still asked (their lines are printed), skips the
    // starts, joins; the bridges still running are dropped without a line.
    ~BridgeWorker();
    BridgeWorker(const BridgeWorker&) = delete;
    BridgeWorker& operator=(const BridgeWorker&) = delete;

    void start(BridgeKind kind, BridgeCards cards, std::uint64_t ask);
    void stop(BridgeKind kind);
    std::vector<BridgeOutcome> take_outcomes();
    // Returns once every ask made so far is done.
    void wait_idle();

private:
    struct Ask {
        BridgeKind kind;
        std::optional<BridgeCards> start;  // none: a stop
        std::uint64_t ask = 0;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Ask> asks_;
    std::vector<BridgeOutcome> outcomes_;
    bool busy_ = false, quit_ = false;
    std::function<void()> wake_gui_;
    // The worker's own: no other thread touches the streams.
    std::array<std::optional<AudioBridge>, 2> bridges_;
    std::thread thread_;
};

}  // namespace quorvan
