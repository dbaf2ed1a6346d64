/*
 * Tests the descriptor through which a channel's sends can be polled, and the wait built on such
 * descriptors. Each test makes a fresh channel with a notice on its receiving end, sends or not,
 * then looks at the descriptor with poll or wait_ready.
 */
#include "platform/wait_ready.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace platform;
using namespace std::chrono_literals;

namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout reports the present state without waiting. POLLIN is checked as well, since
    // poll also returns 1 for an error alone.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(ChannelNotice, ASendMakesItReadableUntilCleared) {
    auto [tx, rx] = make_channel<int>();
    // In an optional, so that the notice can be destroyed while the channel lives on.
    std::optional<ChannelNotice> notice(std::in_place, rx);
    ASSERT_GE(notice->fd(), 0);
    EXPECT_FALSE(readable(notice->fd()));
    tx.send(1);
    tx.send(2);
    EXPECT_TRUE(readable(notice->fd()));
    notice->clear();
    EXPECT_FALSE(readable(notice->fd())) << "one clear takes every send's notice";
    EXPECT_EQ(rx.try_recv(), std::optional<int>(1)) << "the values stay on the channel";
    notice.reset();
    EXPECT_TRUE(tx.send(3)) << "a channel outlives its notice";
}

TEST(WaitReady, SystemClockReturnsWhenADescriptorIsReady) {
    auto [tx, rx] = make_channel<int>();
    const ChannelNotice notice(rx);
    // poll ignores a negative descriptor, so the second entry must not add to the count.
    pollfd fds[2] = {{notice.fd(), POLLIN, 0}, {-1, POLLIN, 0}};
    EXPECT_EQ(wait_ready(fds, 1ms, system_clock()), 0);
    tx.send(1);
    EXPECT_EQ(wait_ready(fds, 10s, system_clock()), 1);
    EXPECT_TRUE(fds[0].revents & POLLIN);
}

TEST(WaitReady, AFakeClockSleepsInStepsAndNotWhenReady) {
    struct Case {
        const char* name;
        bool ready;
        Duration timeout;
        // Fake time the wait must use up: 100 ms asked moves the clock by 2 ms, 1 ms asked by the
        // whole 1 ms.
        Duration moved;
    } cases[] = {
        {"nothing ready, long wait: one step", false, 100ms, 2ms},
        {"nothing ready, short wait: all of it", false, 1ms, 1ms},
        {"nothing due: no sleep", false, 0ms, 0ms},
        {"a notice waiting: no sleep", true, 100ms, 0ms},
    };
    for (const auto& c : cases) {
        auto [tx, rx] = make_channel<int>();
        const ChannelNotice notice(rx);
        if (c.ready) tx.send(1);
        FakeClock clock;
        const auto start = clock.now();
        pollfd fd{notice.fd(), POLLIN, 0};
        EXPECT_EQ(wait_ready({&fd, 1}, c.timeout, clock), c.ready ? 1 : 0) << c.name;
        EXPECT_EQ(clock.now() - start, c.moved) << c.name;
    }
}

}  // namespace
