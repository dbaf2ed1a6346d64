// The SDL layer's periods, on SDL's dummy driver (silence at real-time pace):
// a stream gets the buffer it asks for, or the layer's own.
#include "platform/audio_devices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

TEST(SdlAudioDevices, AStreamGetsThePeriodItAsksForOrTheLayersOwn) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        AudioDirection direction;
        std::chrono::microseconds buffer;
        std::size_t frames;  // per period at 48000 Hz, rounded up to a power of two
    } cases[] = {
        {AudioDirection::Output, 0us, 2048},
        {AudioDirection::Input, 0us, 1024},
        {AudioDirection::Output, 20ms, 1024},
        {AudioDirection::Input, 10ms, 512},
    };
    AudioDevices& layer = sdl_audio_devices();
    for (const auto& c : cases) {
        const auto card = layer.default_card(c.direction);
        ASSERT_TRUE(card) << "the dummy driver has a default device";
        std::atomic<std::size_t> count{0};
        StreamCallbacks callbacks;
        callbacks.data = [&count](void*, std::size_t n) { count.store(n); };
        callbacks.buffer = c.buffer;
        auto stream = layer.open_stream(*card, c.direction, AudioConfig{48000, 1, SampleFormat::F32}, std::move(callbacks));
        ASSERT_TRUE(stream.value) << stream.error << " (" << c.buffer.count() << " us)";
        ASSERT_FALSE((*stream.value)->start());
        for (int i = 0; i < 300 && count.load() == 0; ++i) std::this_thread::sleep_for(10ms);
        stream.value->reset();
        // The dummy driver has one device of each direction: the close may still run on its own thread.
        for (int i = 0; i < 300 && pending_audio_closes() > 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(count.load(), c.frames) << (c.direction == AudioDirection::Input ? "capture " : "playback ")
                                          << c.buffer.count() << " us asked";
    }
    end_audio_thread();
}
