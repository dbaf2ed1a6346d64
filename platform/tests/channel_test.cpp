/*
 * Tests the channel made by make_channel, from plain sends to several producer threads. Copied
 * senders feed one queue. The receiver gets Empty while a sender remains and nothing is queued,
 * and Closed once the last sender is gone and the queue is drained.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

TEST(Channel, KeepsOrderAndReportsEmptyThenClosed) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rx.try_recv(), std::optional<int>(2));
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    tx.send(3);
    tx.reset();
    // What was sent before the last sender left is still delivered.
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
    EXPECT_TRUE(rx.closed());
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    // Both senders must notice that the receiver is gone: one tries to send, the other asks
    // receiver_alive.
    auto copy = tx;
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("x"));
    EXPECT_FALSE(copy.receiver_alive());
}

TEST(Channel, ClosedOnlyWhenEverySenderIsGone) {
    auto [tx, rx] = make_channel<int>();
    auto second = tx;
    tx.reset();
    int v;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    second.reset();
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, BlockingReceiveAcrossThreads) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    // Each thread owns its copy of the sender and drops it on finishing; with tx reset below, that
    // lets the recv loop end after 4 * 250 = 1000 values.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([s = tx, p] {
            for (int i = 0; i < 250; ++i) s.send(p * 1000 + i);
        });
    tx.reset();
    int count = 0;
    while (auto v = rx.recv()) ++count;
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 1000);
}

TEST(Channel, ReceiveWithTimeout) {
    auto [tx, rx] = make_channel<int>();
    int v;
    EXPECT_EQ(rx.recv_for(v, std::chrono::milliseconds(1)), RecvStatus::Empty);
    tx.send(7);
    EXPECT_EQ(rx.recv_for(v, std::chrono::milliseconds(1)), RecvStatus::Value);
    EXPECT_EQ(v, 7);
}
