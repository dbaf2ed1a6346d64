#pragma once
// An AudioDevices for tests: fixed cards, failures on command, streams the
// test drives period by period or that run on threads of their own. Like SDL,
// a stream holds its lock while a data callback runs and pausing takes it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio_devices.hpp"

namespace platform {

struct FakeCard {
    AudioCard card;  // direction and position are set by the fake
    AudioConfig config;
    std::string config_error;  // not empty: default_config fails with it
    std::string open_error;
    std::string start_error;
    bool stalled = false;  // its stream's thread never calls back (a sink that stopped consuming)
};

class FakeAudioLog {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One stream the fake opened, shared with the test; outlives the stream.
class FakeStreamState {
public:
    FakeStreamState(AudioDirection direction, std::string card, AudioConfig config, StreamCallbacks callbacks,
                    std::shared_ptr<FakeAudioLog> log);

    const AudioDirection direction;
    const std::string card;
    const AudioConfig config;

    bool started() const { return started_.load(); }
    std::chrono::microseconds buffer() const { return callbacks_.buffer; }
    bool closed() const { return closed_.load(); }
    // One period of `count` samples through the data callback, as the stream's
    // thread would run it; false (nothing run) while paused or once closed.
    bool run_period(void* samples, std::size_t count);
    // The error callback, as the layer reports a removed card.
    void fail(std::string_view text);

private:
    friend class FakeStream;
    friend class FakeAudioDevices;
    std::string label(const char* what) const;
    StreamCallbacks callbacks_;
    std::shared_ptr<FakeAudioLog> log_;
    std::mutex device_lock_;
    std::atomic<bool> started_{false}, closed_{false};
};

class FakeAudioDevices final : public AudioDevices {
public:
    std::vector<FakeCard> inputs, outputs;
    std::optional<std::size_t> default_input, default_output;  // index into the list
    bool enumeration_fails = false;
    // Started streams run a period on a thread of their own about every
    // millisecond; capture periods carry `capture_value` in every sample.
    bool threads = false;
    float capture_value = 0.25f;
    // Run inside each open and each close, on the caller's thread: what a
    // sound server costs there, or a gate a test holds.
    std::function<void()> on_open, on_close;

    // "open input Name", "start ...", "pause ...", "close ...", in order.
    std::shared_ptr<FakeAudioLog> log = std::make_shared<FakeAudioLog>();
    std::vector<std::shared_ptr<FakeStreamState>> streams() const;

    std::optional<std::vector<AudioCard>> cards(AudioDirection direction) override;
    std::optional<AudioCard> default_card(AudioDirection direction) override;
    AudioOutcome<AudioConfig> default_config(const AudioCard& card, AudioDirection direction) override;
    AudioOutcome<std::unique_ptr<AudioStream>> open_stream(const AudioCard& card, AudioDirection direction,
                                                           const AudioConfig& config,
                                                           StreamCallbacks callbacks) override;

private:
    const FakeCard* find(const AudioCard& card, AudioDirection direction) const;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeStreamState>> streams_;
};

}  // namespace platform
