/*
 * Runs the threads of a connection and ends them together. Each thread is counted in running_
 * under the mutex and signals ended_ when its body is done; the destructor sets the stop flag,
 * waits a bounded time, reports a delay, then joins without limit.
 */
#include "comm/connection.hpp"

#include <system_error>
#include <utility>

#include "platform/console.hpp"

namespace quorvan {

Connection::Connection(StopFlag stop) : stop_(std::move(stop)) {}

Connection::~Connection() {
    request_stop();
    if (!wait_for_end(kConnectionStopBound)) {
        platform::console_out("⏳ Des fils de la liaison ne sont pas encore arrêtés : leur fin est attendue.\n");
    }
    join_all();
}

void Connection::request_stop() const {
    // The flag is set first, so a thread woken by this message already sees it.
    stop_->store(true, std::memory_order_seq_cst);
    (void)stop_channel_.first.send(true);
}

bool Connection::start_function(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace_back([this, body = std::move(body)]() mutable {
            {
                // Moved into this scope so that the body's captures are destroyed before the count
                // drops.
                std::function<void()> run = std::move(body);
                run();
            }
            std::lock_guard done(mutex_);
            --running_;
            ended_.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    ++running_;  // under the lock: the thread cannot count itself out before
    return true;
}

bool Connection::wait_for_end(platform::Duration bound) const {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, bound, [this] { return running_ == 0; });
}

bool Connection::running() const {
    std::lock_guard lock(mutex_);
    return running_ != 0;
}

void Connection::join_all() {
    // A thread being joined may still start another: take them until none is left.
    for (;;) {
        std::vector<std::thread> batch;
        {
            std::lock_guard lock(mutex_);
            if (threads_.empty()) return;
            // Joining happens outside the lock, because an ending thread needs the mutex to count
            // itself out and would otherwise deadlock.
            batch.swap(threads_);
        }
        for (std::thread& t : batch) t.join();
    }
}

}  // namespace quorvan
