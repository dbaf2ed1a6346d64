#pragma once
// The threads of one connection: its link thread, the virtual ports and the
// server's bridge. One stop flag stops them all; they are joined together.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comm/link_params.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"
#include "platform/wait_ready.hpp"

namespace quorvan {

// Every thread of a connection looks at its stop flag at least this often
// once it is set (a TCP connection attempt in its slices, a sleep of the
// server launcher); the owner tells the console when its threads take longer.
inline constexpr platform::Duration kConnectionStopBound = std::chrono::seconds(3);

class Connection {
public:
    // `stop` is the flag every thread of the connection watches.
    explicit Connection(StopFlag stop = std::make_shared<std::atomic<bool>>(false));
    // Asks every thread to stop and joins them. Never called on one of them.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const StopFlag& stop_flag() const { return stop_; }
    void request_stop() const;
    // Readable once request_stop was called, so a thread asleep in poll wakes
    // for the stop at once; -1 when the system gave no descriptor.
    int stop_notice() const { return stop_notice_.fd(); }

    // Runs `body` on a new thread of the connection; false, and nothing runs,
    // when the system has no thread for it. The connection's own threads may
    // start more. Whatever `body` holds is released before the thread counts
    // as ended.
    template <class Body>
    bool start(Body body) {
        // Move-only bodies (a port, a receiver) ride in a shared box.
        auto box = std::make_shared<Body>(std::move(body));
        return start_function([box] { (*box)(); });
    }

    // True once every thread started so far has ended; waits at most `bound`
    // of real time, as what ends are real threads releasing their ports.
    bool wait_for_end(platform::Duration bound) const;
    bool running() const;

private:
    bool start_function(std::function<void()> body);
    void join_all();

    StopFlag stop_;
    std::pair<platform::Sender<bool>, platform::Receiver<bool>> stop_channel_ = platform::make_channel<bool>();
    platform::ChannelNotice stop_notice_{stop_channel_.second};
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace quorvan
