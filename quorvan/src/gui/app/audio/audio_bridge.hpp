#pragma once
// A running pair of audio streams between two sound cards, joined by the
// SampleChannel inside their callbacks.
#include <memory>

#include "gui/app/audio/sample_channel.hpp"
#include "platform/audio_devices.hpp"

namespace quorvan {

struct AudioBridge {
    std::unique_ptr<platform::AudioStream> capture;
    std::unique_ptr<platform::AudioStream> playback;
    // Closed before any stream is paused or dropped: a capture callback
    // waiting on a full channel returns, else the audio layer, which holds its
    // lock while a callback runs, would wait on it for ever.
    std::shared_ptr<SampleChannelState> channel;

    AudioBridge() = default;
    AudioBridge(AudioBridge&&) noexcept = default;
    AudioBridge& operator=(AudioBridge&& o) noexcept {
        if (this != &o) {
            release();
            capture = std::move(o.capture);
            playback = std::move(o.playback);
            channel = std::move(o.channel);
        }
        return *this;
    }
    // Dropping a bridge stops both streams, the playback first.
    ~AudioBridge() { release(); }

    void close_channel() {
        if (channel) channel->close();
    }
    void pause() {
        close_channel();
        if (capture) capture->pause();
        if (playback) playback->pause();
    }
    void release() {
        close_channel();
        playback.reset();
        capture.reset();
        channel.reset();
    }
};

}  // namespace quorvan
