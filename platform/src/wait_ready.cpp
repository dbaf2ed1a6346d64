#include "platform/wait_ready.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

int ChannelNotice::open_notice() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void ChannelNotice::signal_notice(int fd) {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

ChannelNotice::~ChannelNotice() {
    if (unhook_) unhook_();
    if (fd_ >= 0) ::close(fd_);
}

void ChannelNotice::clear() const {
    std::uint64_t count;
    if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
}

namespace {
// A signal or an error cuts the wait short; the caller's next turn waits anew.
int poll_for(std::span<pollfd> fds, int ms) { return std::max(::poll(fds.data(), fds.size(), ms), 0); }
}  // namespace

int wait_ready(std::span<pollfd> fds, Duration timeout, Clock& clock, Duration test_slice) {
    if (timeout < Duration::zero()) timeout = Duration::zero();
    if (&clock == &system_clock()) {
        // Rounded up: a wait cut short of its deadline would only come back for nothing.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
        return poll_for(fds, static_cast<int>(std::min<long long>(ms, 60'000)));
    }
    const int ready = poll_for(fds, 0);
    if (ready == 0 && timeout > Duration::zero()) clock.sleep_for(std::min(timeout, test_slice));
    return ready;
}

}  // namespace platform
