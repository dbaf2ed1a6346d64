/*
 * Tests the fixed-capacity channel through its sender and receiver ends: order, refusal when full,
 * closing and waking. Senders can be copied, and the channel closes once the last one is gone.
 * Closing does not discard queued values, so the receiver gets those first and then Closed.
 */
#include "platform/bounded_channel.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(BoundedChannel, RefusesWhenFullAndKeepsOrder) {
    auto [tx, rx] = make_bounded_channel<int>(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.try_send(i));
    EXPECT_FALSE(tx.try_send(99));  // the newest is the one lost
    int v = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rx.try_recv(v), BoundedRecv::Value);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(rx.try_recv(v), BoundedRecv::Empty);
    EXPECT_TRUE(tx.try_send(7));  // slots are reused after wrapping
    EXPECT_EQ(rx.try_recv(v), BoundedRecv::Value);
    EXPECT_EQ(v, 7);
}

TEST(BoundedChannel, ClosesAfterLastSenderAndDrainsFirst) {
    auto [tx, rx] = make_bounded_channel<int>(4);
    // The copy counts as a sender of its own, so resetting tx alone leaves the channel open and
    // the second receive times out with Empty.
    auto copy = tx;
    tx.try_send(1);
    tx.reset();
    int v = 0;
    EXPECT_EQ(rx.recv_for(v, 1ms), BoundedRecv::Value);
    EXPECT_EQ(rx.recv_for(v, 1ms), BoundedRecv::Empty);  // one sender is left
    copy.reset();
    EXPECT_EQ(rx.recv_for(v, 1s), BoundedRecv::Closed);
    EXPECT_EQ(rx.recv_for(v, 1s), BoundedRecv::Closed);
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.closed());
}

TEST(BoundedChannel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_bounded_channel<int>(2);
    rx.reset();
    EXPECT_FALSE(tx.try_send(1));
    EXPECT_FALSE(BoundedSender<int>().try_send(1));
}

TEST(BoundedChannel, BlockedReceiverWakesOnSendAndOnClose) {
    auto [tx, rx] = make_bounded_channel<int>(2);
    // The sender is moved in, so the reset inside the thread drops the only one and ends the
    // second recv.
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.try_send(5);
        std::this_thread::sleep_for(20ms);
        tx.reset();
    });
    EXPECT_EQ(rx.recv(), std::optional<int>(5));
    EXPECT_EQ(rx.recv(), std::nullopt);
    t.join();
}

TEST(BoundedChannel, ManyProducersLoseNothingThatWasAccepted) {
    constexpr int per = 5000;
    auto [tx, rx] = make_bounded_channel<int>(64);
    std::atomic<long> accepted_sum{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, s = tx, p] {
            for (int i = 0; i < per; ++i)
                if (s.try_send(p * per + i)) accepted_sum += p * per + i;
        });
    // This thread's own sender must go too, or the recv loop below would never see the channel
    // close.
    tx.reset();
    long got = 0;
    while (auto v = rx.recv()) got += *v;
    // A producer adds to accepted_sum after its send succeeds, so the sum is complete only once
    // the threads are joined.
    for (auto& t : producers) t.join();
    EXPECT_EQ(got, accepted_sum.load());
}

