/*
 * Runs one thread that takes queued asks in order, opens or closes the bridge each one names, and
 * queues an outcome for every start it performs. The queue, the outcomes and both flags are shared
 * under mutex_, which is released while streams are opened or closed, so asking never waits for a
 * sound server.
 */
#include "gui/app/audio/bridge_worker.hpp"

#include <utility>

namespace quorvan {

BridgeWorker::BridgeWorker(std::function<void()> wake) : wake_gui_(std::move(wake)), thread_([this] { run(); }) {}

BridgeWorker::~BridgeWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BridgeWorker::start(BridgeKind kind, BridgeCards cards, std::uint64_t ask) {
    {
        std::lock_guard lock(mutex_);
        asks_.push_back({kind, std::move(cards), ask});
    }
    wake_.notify_all();
}

void BridgeWorker::stop(BridgeKind kind) {
    {
        std::lock_guard lock(mutex_);
        asks_.push_back({kind, std::nullopt, 0});
    }
    wake_.notify_all();
}

std::vector<BridgeOutcome> BridgeWorker::take_outcomes() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

void BridgeWorker::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return asks_.empty() && !busy_; });
}

void BridgeWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !asks_.empty(); });
        // Quitting ends the loop only once the queue is empty, so stops already asked still run.
        if (asks_.empty()) break;
        Ask ask = std::move(asks_.front());
        asks_.pop_front();
        if (quit_ && ask.start) continue;
        // Set before unlocking: the popped ask no longer shows in asks_, and wait_idle would
        // otherwise return while it is being done.
        busy_ = true;
        lock.unlock();
        std::optional<AudioBridge>& slot = bridges_[static_cast<std::size_t>(ask.kind)];
        BridgeOutcome outcome{ask.kind, ask.ask, nullptr, std::nullopt};
        if (ask.start) {
            outcome.error = open_bridge(slot, ask.kind, *ask.start);
            if (!outcome.error) outcome.path = slot->path;
        } else {
            close_bridge(slot, ask.kind);
        }
        lock.lock();
        if (ask.start) outcomes_.push_back(std::move(outcome));
        if (ask.start && wake_gui_) {
            // Unlocked so the callback may itself call take_outcomes; busy_ stays true, so
            // wait_idle waits for the callback too.
            lock.unlock();
            wake_gui_();
            lock.lock();
        }
        busy_ = false;
        if (asks_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
    lock.unlock();
    platform::end_audio_thread();
}

}  // namespace quorvan
