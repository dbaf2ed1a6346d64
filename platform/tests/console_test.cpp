/*
 * Tests that console output goes through a replaceable sink, and that standard output otherwise
 * receives the text unchanged.
 */
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace platform;

TEST(Console, ASwappedSinkTakesBothStreamsInOrderUntilPutBack) {
    std::vector<std::pair<ConsoleStream, std::string>> seen;
    const ConsoleSink before = swap_console_sink(
        [&](ConsoleStream s, std::string_view text) { seen.emplace_back(s, std::string(text)); });
    console_out("🟢 un\n");
    console_err("⚠️ deux\n");
    // The swap hands back the sink it replaces. Ours captures seen by reference, so it has to be
    // removed before the test returns; the next output must not reach it.
    const ConsoleSink ours = swap_console_sink(before);
    ASSERT_TRUE(ours);
    console_out("not taken\n");
    const std::vector<std::pair<ConsoleStream, std::string>> expected{{ConsoleStream::Out, "🟢 un\n"},
                                                                      {ConsoleStream::Err, "⚠️ deux\n"}};
    EXPECT_EQ(seen, expected);
}

TEST(Console, TheStandardStreamsGetTheBytesAsTheyAre) {
    testing::internal::CaptureStdout();
    console_out("Resize x -> L: 1.0, H: 2.0\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resize x -> L: 1.0, H: 2.0\n");
}
