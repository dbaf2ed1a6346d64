/*
 * Checks the ring's two ends, first on one thread for the full and empty limits, then across two
 * threads for loss and order.
 */
#include "platform/spsc_ring.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace platform;

TEST(SpscRing, PushesUntilFullThenRefuses) {
    auto [prod, cons] = make_spsc_ring(3);
    EXPECT_TRUE(prod.push(1.f));
    EXPECT_TRUE(prod.push(2.f));
    EXPECT_TRUE(prod.push(3.f));
    EXPECT_FALSE(prod.push(4.f));
    EXPECT_EQ(cons.available(), 3u);
    float v = 0;
    ASSERT_TRUE(cons.pop(v));
    EXPECT_EQ(v, 1.f);
    // One pop frees one slot, so 5 goes in behind 2 and 3; the refused 4 must not turn up below.
    EXPECT_TRUE(prod.push(5.f));
    for (float want : {2.f, 3.f, 5.f}) {
        ASSERT_TRUE(cons.pop(v));
        EXPECT_EQ(v, want);
    }
    EXPECT_FALSE(cons.pop(v));
}

TEST(SpscRing, TwoThreadsKeepOrder) {
    auto [prod, cons] = make_spsc_ring(17);
    constexpr int n = 100000;
    std::thread t([p = prod]() mutable {
        // i advances only once push has taken it, so a full ring delays a value but never skips
        // it.
        for (int i = 0; i < n;)
            if (p.push(static_cast<float>(i))) ++i;
    });
    int next = 0;
    float v = 0;
    while (next < n)
        if (cons.pop(v)) {
            // A float holds whole numbers exactly up to 2^24, so values below 100000 compare
            // without rounding.
            ASSERT_EQ(v, static_cast<float>(next++));
        }
    t.join();
}
