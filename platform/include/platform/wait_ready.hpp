#pragma once
// Waiting on a channel and on a port or socket together, on an injected clock.
#include <poll.h>

#include <functional>
#include <span>

#include "platform/channel.hpp"
#include "platform/clock.hpp"

namespace platform {

// A descriptor that becomes readable when a value is sent on the channel, so a
// thread can poll it beside its port. Unhooks itself from the channel when it goes.
class ChannelNotice {
public:
    template <class T>
    explicit ChannelNotice(Receiver<T>& receiver) : fd_(open_notice()) {
        if (fd_ < 0) return;
        const int fd = fd_;
        receiver.set_wake([fd] { signal_notice(fd); });
        unhook_ = [&receiver] { receiver.set_wake(nullptr); };
    }
    ~ChannelNotice();
    ChannelNotice(const ChannelNotice&) = delete;
    ChannelNotice& operator=(const ChannelNotice&) = delete;

    // -1 when no descriptor could be made: the waiter then looks every few milliseconds.
    int fd() const { return fd_; }
    // Takes the notice; the values themselves stay on the channel.
    void clear() const;

private:
    static int open_notice();
    static void signal_notice(int fd);
    int fd_;
    std::function<void()> unhook_;
};

// Without a notice descriptor the channel is looked at this often.
inline constexpr Duration kNoticeFallbackSlice = std::chrono::milliseconds(5);

// Waits until one of `fds` is ready or `timeout` has passed; returns the count
// of ready descriptors (0 on time-out). On the system clock this sleeps in
// poll. Any other clock is a test's: the descriptors are looked at without
// waiting and, when none is ready, the clock sleeps at most `test_slice`, so
// fake time moves as the waiter waits, in steps no coarser than before.
int wait_ready(std::span<pollfd> fds, Duration timeout, Clock& clock,
               Duration test_slice = std::chrono::milliseconds(2));

}  // namespace platform
