/*
 * Tests taking one processor out of a thread's affinity mask, by reading the calling thread's own
 * mask before and after each call.
 */
#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace {

cpu_set_t allowed() {
    cpu_set_t set;
    // Emptied first because the call's result is ignored: if it fails, the mask reads as empty,
    // not as leftover stack bytes.
    CPU_ZERO(&set);
    (void)pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    return set;
}

int first_allowed(const cpu_set_t& set) {
    for (int p = 0; p < CPU_SETSIZE; ++p)
        if (CPU_ISSET(p, &set)) return p;
    // Reached only when the mask is empty.
    return -1;
}

// Each case runs in a thread of its own: the test program's threads keep their processors.
template <class Body>
void in_thread(const Body& body) {
    std::thread(body).join();
}

TEST(KeepThreadOffProcessor, TheProcessorLeavesThisThreadAndThoseItStarts) {
    in_thread([] {
        const cpu_set_t before = allowed();
        if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor allowed";
        const int p = first_allowed(before);
        ASSERT_TRUE(platform::keep_thread_off_processor(p));
        const cpu_set_t after = allowed();
        EXPECT_FALSE(CPU_ISSET(p, &after));
        EXPECT_EQ(CPU_COUNT(&after), CPU_COUNT(&before) - 1);
        cpu_set_t child;
        // On Linux a new thread inherits its creator's mask. The join makes sure that child is
        // written before it is compared.
        std::thread([&] { child = allowed(); }).join();
        EXPECT_TRUE(CPU_EQUAL(&child, &after));
        EXPECT_FALSE(platform::keep_thread_off_processor(p));  // already out
    });
}

TEST(KeepThreadOffProcessor, TheLastProcessorAndUnknownOnesStay) {
    in_thread([] {
        const int p = first_allowed(allowed());
        // Pinning leaves a mask of one, so the next call asks for the last processor.
        ASSERT_TRUE(platform::pin_thread_to_processor(p));
        EXPECT_FALSE(platform::keep_thread_off_processor(p));
        const cpu_set_t after = allowed();
        EXPECT_EQ(CPU_COUNT(&after), 1);
        EXPECT_TRUE(CPU_ISSET(p, &after));
        // The valid numbers run from 0 to CPU_SETSIZE - 1; these two lie just outside.
        EXPECT_FALSE(platform::keep_thread_off_processor(-1));
        EXPECT_FALSE(platform::keep_thread_off_processor(CPU_SETSIZE));
    });
}

}  // namespace
