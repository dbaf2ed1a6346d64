#include "platform/audio_devices.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_stream_thread.hpp"

namespace platform {

namespace {

constexpr const char* kRemovedText = "carte son retirée";

// Holds SDL's audio up for its lifetime (SDL counts the uses). Events come
// with it: a removed card is reported as one.
class AudioUse {
public:
    AudioUse() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0) {}
    ~AudioUse() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    }
    AudioUse(const AudioUse&) = delete;
    AudioUse& operator=(const AudioUse&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

int capture_flag(AudioDirection d) { return d == AudioDirection::Input ? 1 : 0; }

SampleFormat from_sdl(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_F32SYS: return SampleFormat::F32;
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        default: return SampleFormat::Other;
    }
}

SDL_AudioFormat to_sdl(SampleFormat f) {
    switch (f) {
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::U16: return AUDIO_U16SYS;
        default: return AUDIO_F32SYS;
    }
}

// The dummy and disk drivers report zeros.
AudioConfig config_of(const SDL_AudioSpec& info) {
    AudioConfig c;
    if (info.freq > 0) c.sample_rate = static_cast<std::uint32_t>(info.freq);
    if (info.channels > 0) c.channels = info.channels;
    if (info.format != 0) c.format = from_sdl(info.format);
    return c;
}

// The drivers that have only an unnamed default device.
bool only_default_device() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
}

// The listing position of `card` now: the listing may have changed since.
int position_now(const AudioCard& card, int capture) {
    if (!card.name) return -1;
    const int n = SDL_GetNumAudioDevices(capture);
    if (card.position >= 0 && card.position < n) {
        const char* name = SDL_GetAudioDeviceName(card.position, capture);
        if (name && *card.name == name) return card.position;
    }
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, capture);
        if (name && *card.name == name) return i;
    }
    return -1;
}

// What SDL's stream thread reaches: it outlives the stream when a close has
// to be left running (below).
struct StreamCore {
    bool capture = false;
    StreamCallbacks callbacks;
    SDL_AudioDeviceID device = 0;
    std::size_t bytes = 4;
    std::atomic<bool> removed{false};

    static void SDLCALL period(void* self, Uint8* data, int len) {
        auto* c = static_cast<StreamCore*>(self);
        note_audio_stream_thread();
        if (c->callbacks.data) c->callbacks.data(data, static_cast<std::size_t>(len) / c->bytes);
    }
    static int SDLCALL watch(void* self, SDL_Event* event) {
        auto* c = static_cast<StreamCore*>(self);
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.which == c->device &&
            (event->adevice.iscapture != 0) == c->capture && !c->removed.exchange(true) && c->callbacks.error)
            c->callbacks.error(kRemovedText);
        return 1;
    }
};

// Never destroyed: what is put here stays up until the process ends.
std::vector<std::unique_ptr<AudioUse>>& kept_at_exit() {
    static auto* kept = new std::vector<std::unique_ptr<AudioUse>>;
    return *kept;
}

// Closing joins SDL's stream thread, and SDL's PulseAudio playback thread
// waits without end on a suspended sink. A close runs on a thread of its own;
// one that has not ended within 40 ms is kept here, with the subsystem use,
// and joined once it ends (or left to the process's end). A bridge closes two
// streams, so its stop stays within 100 ms.
class PendingCloses {
public:
    // At the process's end the subsystem uses are left as they are: SDL 2.26's
    // PulseAudio shutdown can wait for its hot-plug thread for good.
    ~PendingCloses() {
        std::lock_guard lock(mutex_);
        for (auto& p : pending_) {
            if (p.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) p.thread.join();
            else p.thread.detach();
            kept_at_exit().push_back(std::move(p.use));
        }
    }
    void close(std::shared_ptr<StreamCore> core, std::unique_ptr<AudioUse> use) {
        reap();
        std::promise<void> finished;
        Pending p{{}, finished.get_future(), std::move(use)};
        p.thread = std::thread([core = std::move(core), finished = std::move(finished)]() mutable {
            SDL_CloseAudioDevice(core->device);
            finished.set_value();
        });
        if (p.done.wait_for(std::chrono::milliseconds(40)) == std::future_status::ready) {
            p.thread.join();
            return;
        }
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(p));
    }
    std::size_t count() {
        reap();
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    // On the thread that brings the subsystem up and down.
    void reap() {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                it->thread.join();
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Pending {
        std::thread thread;
        std::future<void> done;
        std::unique_ptr<AudioUse> use;
    };
    std::mutex mutex_;
    std::vector<Pending> pending_;
};

PendingCloses& pending_closes() {
    static PendingCloses closes;
    return closes;
}

class SdlStream final : public AudioStream {
public:
    SdlStream(bool capture, StreamCallbacks callbacks) : use_(std::make_unique<AudioUse>()), core_(std::make_shared<StreamCore>()) {
        core_->capture = capture;
        core_->callbacks = std::move(callbacks);
    }
    ~SdlStream() override {
        if (core_->device == 0) return;
        SDL_DelEventWatch(&StreamCore::watch, core_.get());
        pending_closes().close(core_, std::move(use_));
    }

    std::optional<std::string> open(const char* name, const AudioConfig& config) {
        if (!use_->ok()) return std::string(SDL_GetError());
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = to_sdl(config.format);
        want.channels = static_cast<Uint8>(config.channels);
        // SDL's default of 4096 frames is 85 ms. A playback buffer is what the
        // sound server plays while SDL's thread is late: with 10 ms it played
        // a whole buffer of silence each time on a busy machine. About 40 ms
        // for playback, 20 ms for capture (2048 and 1024 frames at 44.1 and
        // 48 kHz), whose late reads the server keeps, unless the stream asks
        // for its own.
        std::uint32_t span = core_->capture ? config.sample_rate / 50 : config.sample_rate / 25;
        if (core_->callbacks.buffer.count() > 0)
            span = static_cast<std::uint32_t>(config.sample_rate * core_->callbacks.buffer.count() / 1000000);
        std::uint32_t frames = 64;
        while (frames < span && frames < 8192) frames *= 2;
        want.samples = static_cast<Uint16>(frames);
        want.callback = &StreamCore::period;
        want.userdata = core_.get();
        core_->bytes = sample_bytes(config.format);
        core_->device = SDL_OpenAudioDevice(name, core_->capture ? 1 : 0, &want, &have, 0);
        if (core_->device == 0) return std::string(SDL_GetError());
        SDL_AddEventWatch(&StreamCore::watch, core_.get());
        return std::nullopt;
    }

    std::optional<std::string> start() override {
        SDL_PauseAudioDevice(core_->device, 0);
        if (SDL_GetAudioDeviceStatus(core_->device) == SDL_AUDIO_STOPPED) return std::string(kRemovedText);
        return std::nullopt;
    }
    void pause() override { SDL_PauseAudioDevice(core_->device, 1); }

private:
    std::unique_ptr<AudioUse> use_;  // handed over with the close: the subsystem outlives the device
    std::shared_ptr<StreamCore> core_;
};

class SdlAudioDevices final : public AudioDevices {
public:
    std::optional<std::vector<AudioCard>> cards(AudioDirection direction) override {
        pending_closes().reap();
        AudioUse use;
        if (!use.ok()) return std::nullopt;
        const int capture = capture_flag(direction);
        const int n = SDL_GetNumAudioDevices(capture);
        if (n < 0) return std::nullopt;
        std::vector<AudioCard> out;
        for (int i = 0; i < n; ++i) {
            AudioCard c;
            if (const char* name = SDL_GetAudioDeviceName(i, capture)) c.name = name;
            c.input = capture != 0;
            c.output = capture == 0;
            c.position = i;
            out.push_back(std::move(c));
        }
        return out;
    }

    std::optional<AudioCard> default_card(AudioDirection direction) override {
        pending_closes().reap();
        AudioUse use;
        if (!use.ok()) return std::nullopt;
        const int capture = capture_flag(direction);
        AudioCard c;
        c.input = capture != 0;
        c.output = capture == 0;
        char* name = nullptr;
        SDL_AudioSpec info{};
        if (SDL_GetDefaultAudioInfo(&name, &info, capture) == 0) {
            if (name) c.name = name;
            SDL_free(name);
            return c;
        }
        if (only_default_device()) return c;
        return std::nullopt;
    }

    AudioOutcome<AudioConfig> default_config(const AudioCard& card, AudioDirection direction) override {
        pending_closes().reap();
        AudioUse use;
        if (!use.ok()) return {std::nullopt, SDL_GetError()};
        const int capture = capture_flag(direction);
        SDL_AudioSpec info{};
        if (card.position < 0) {
            char* name = nullptr;
            if (SDL_GetDefaultAudioInfo(&name, &info, capture) != 0 && !only_default_device())
                return {std::nullopt, SDL_GetError()};
            SDL_free(name);
            return {config_of(info), {}};
        }
        const int at = position_now(card, capture);
        if (at < 0) return {std::nullopt, kRemovedText};
        if (SDL_GetAudioDeviceSpec(at, capture, &info) != 0) return {std::nullopt, SDL_GetError()};
        return {config_of(info), {}};
    }

    AudioOutcome<std::unique_ptr<AudioStream>> open_stream(const AudioCard& card, AudioDirection direction,
                                                           const AudioConfig& config,
                                                           StreamCallbacks callbacks) override {
        pending_closes().reap();
        if (config.format == SampleFormat::Other) return {std::nullopt, "format non géré"};
        if (card.position >= 0 && !card.name) return {std::nullopt, "nom de carte illisible"};
        auto stream = std::make_unique<SdlStream>(direction == AudioDirection::Input, std::move(callbacks));
        if (auto error = stream->open(card.position < 0 ? nullptr : card.name->c_str(), config))
            return {std::nullopt, *error};
        return {std::unique_ptr<AudioStream>(std::move(stream)), {}};
    }
};

}  // namespace

AudioDevices& sdl_audio_devices() {
    static SdlAudioDevices devices;
    return devices;
}

void end_audio_thread() { SDL_TLSCleanup(); }

std::size_t pending_audio_closes() { return pending_closes().count(); }

}  // namespace platform
