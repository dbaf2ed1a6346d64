/*
 * Checks that sleeping on FakeClock moves now and utc_now together, and that elapsed_since, given
 * the later moment first, turns a negative span into zero.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

TEST(FakeClock, SleepAdvancesBothClocks) {
    FakeClock clock;
    auto t0 = clock.now();
    auto u0 = clock.utc_now();
    clock.sleep_for(20ms);
    EXPECT_EQ(clock.now() - t0, 20ms);
    EXPECT_EQ(clock.utc_now() - u0, 20ms);
}

TEST(Clock, ElapsedNeverNegative) {
    FakeClock clock;
    EXPECT_EQ(elapsed_since(clock.now(), clock.now() + 5s), Duration::zero());
    EXPECT_EQ(elapsed_since(clock.now() + 5s, clock.now()), 5s);
}
