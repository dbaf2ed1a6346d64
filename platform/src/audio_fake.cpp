/*
 * Simulates sound cards and their streams in memory and logs each stream's open, start, pause and
 * close. FakeAudioDevices looks a card up in its input or output list, makes a FakeStreamState for
 * the stream and hands the caller a FakeStream that drives it. The state is shared between the
 * stream and the devices, so a holder can run periods or report errors by hand, even after the
 * stream is gone. With threads on, the stream also runs a period about every millisecond on a
 * thread of its own. The state's device lock keeps starting, pausing and running a period apart.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/fake_audio_devices.hpp"

namespace platform {

void FakeAudioLog::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

// A copy, so the caller can read it while stream threads go on adding lines.
std::vector<std::string> FakeAudioLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void FakeAudioLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

FakeStreamState::FakeStreamState(AudioDirection d, std::string c, AudioConfig cfg, StreamCallbacks callbacks,
                                 std::shared_ptr<FakeAudioLog> log)
    : direction(d), card(std::move(c)), config(cfg), callbacks_(std::move(callbacks)), log_(std::move(log)) {}

// Builds the log text from action, direction and card: "open" on an output card named A gives
// "open output A". An unnamed card leaves the text ending in a space.
std::string FakeStreamState::label(const char* what) const {
    return std::string(what) + (direction == AudioDirection::Input ? " input " : " output ") + card;
}

// The data callback runs under the device lock, so a pause() from another thread returns only once
// the running period has ended, and no period follows it until the next start. Returns false, with
// `samples` untouched, when the stream is not started or already closed. `count` is in samples
// over all channels, not in frames.
bool FakeStreamState::run_period(void* samples, std::size_t count) {
    std::lock_guard lock(device_lock_);
    if (!started_ || closed_) return false;
    if (callbacks_.data) callbacks_.data(samples, count);
    return true;
}

// Reports on the caller's thread and without the device lock. The stream is not stopped by it:
// periods go on until a pause or a close.
void FakeStreamState::fail(std::string_view text) {
    if (callbacks_.error) callbacks_.error(text);
}

namespace {

// A period of `count` samples, each `value` in `format`.
std::vector<unsigned char> filled_period(SampleFormat format, std::size_t count, float value) {
    std::vector<unsigned char> bytes(count * sample_bytes(format));
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* at = bytes.data() + i * sample_bytes(format);
        if (format == SampleFormat::F32) {
            std::memcpy(at, &value, 4);
        } else if (format == SampleFormat::I16) {
            // `value` has to stay within -1 to 1, or the cast leaves the integer's range. 0.5
            // gives 16383 here, the fraction being cut off.
            const auto s = static_cast<std::int16_t>(value * 32767.0f);
            std::memcpy(at, &s, 2);
        } else {
            // Unsigned samples are shifted up by one before scaling: -1 gives 0, and 0.5 gives
            // 49150.
            const auto u = static_cast<std::uint16_t>((value + 1.0f) * 32767.0f);
            std::memcpy(at, &u, 2);
        }
    }
    return bytes;
}

}  // namespace

class FakeStream final : public AudioStream {
public:
    FakeStream(std::shared_ptr<FakeStreamState> state, std::string start_error, bool threads, bool stalled,
               float capture_value, std::function<void()> on_close)
        : on_close_(std::move(on_close)),
          state_(std::move(state)),
          start_error_(std::move(start_error)),
          threads_(threads),
          stalled_(stalled),
          capture_value_(capture_value) {}
    ~FakeStream() override {
        // The flag must be set before the join, since the thread's loop ends only on it. The join
        // must come before the members go, because the thread uses them through `this`. on_close_
        // and the "close" line thus come after the thread's last period.
        state_->closed_ = true;
        if (thread_.joinable()) thread_.join();
        if (on_close_) on_close_();
        state_->log_->add(state_->label("close"));
    }

    std::optional<std::string> start() override {
        // A configured start error leaves the stream stopped and writes no log line.
        if (!start_error_.empty()) return start_error_;
        {
            std::lock_guard lock(state_->device_lock_);
            state_->started_ = true;
        }
        state_->log_->add(state_->label("start"));
        // The thread is made at the first start only. A pause leaves it looping, with run_period()
        // turning each period down, so a later start just sets the flag again.
        if (threads_ && !thread_.joinable()) thread_ = std::thread([this] { run(); });
        return std::nullopt;
    }
    void pause() override {
        std::lock_guard lock(state_->device_lock_);
        state_->started_ = false;
        state_->log_->add(state_->label("pause"));
    }

private:
    void run() {
        const AudioConfig& c = state_->config;
        // One millisecond of samples: 48000 Hz in stereo gives 48 * 2 = 96. The minimum of one
        // frame keeps the period from being empty at rates under 1000 Hz.
        const std::size_t count = std::max<std::size_t>(c.sample_rate / 1000, 1) * c.channels;
        const bool capture = state_->direction == AudioDirection::Input;
        std::vector<unsigned char> period = filled_period(c.format, count, capture ? capture_value_ : 0.0f);
        while (!state_->closed_) {
            // A stalled stream counts as started and its thread lives, but the data callback is
            // not called from it.
            if (!stalled_) {
                // The callback gets a writable pointer, so a capture period is filled afresh in
                // case the last call changed it.
                if (capture) period = filled_period(c.format, count, capture_value_);
                state_->run_period(period.data(), count);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::function<void()> on_close_;
    std::shared_ptr<FakeStreamState> state_;
    std::string start_error_;
    bool threads_, stalled_;
    float capture_value_;
    std::thread thread_;
};

// A copy of the list. open_stream() adds to it and closing a stream takes nothing out, so states
// of closed streams are found here too.
std::vector<std::shared_ptr<FakeStreamState>> FakeAudioDevices::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

std::optional<std::vector<AudioCard>> FakeAudioDevices::cards(AudioDirection direction) {
    // A failed listing gives no value, which callers can tell from an empty list of cards.
    if (enumeration_fails) return std::nullopt;
    const auto& list = direction == AudioDirection::Input ? inputs : outputs;
    std::vector<AudioCard> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        AudioCard c = list[i].card;
        c.input = direction == AudioDirection::Input;
        c.output = !c.input;
        c.position = static_cast<int>(i);
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<AudioCard> FakeAudioDevices::default_card(AudioDirection direction) {
    const auto& list = direction == AudioDirection::Input ? inputs : outputs;
    const auto& index = direction == AudioDirection::Input ? default_input : default_output;
    if (!index || *index >= list.size()) return std::nullopt;
    AudioCard c = list[*index].card;
    c.input = direction == AudioDirection::Input;
    c.output = !c.input;
    // A negative position means "the default card", which find() resolves anew at each use: after
    // default_output changes, the same AudioCard leads to the new default.
    c.position = -1;
    return c;
}

// Returns a pointer into inputs or outputs, valid only while that list keeps its storage, or null
// when there is no such card.
const FakeCard* FakeAudioDevices::find(const AudioCard& card, AudioDirection direction) const {
    const auto& list = direction == AudioDirection::Input ? inputs : outputs;
    if (card.position < 0) {
        const auto& index = direction == AudioDirection::Input ? default_input : default_output;
        return index && *index < list.size() ? &list[*index] : nullptr;
    }
    const auto at = static_cast<std::size_t>(card.position);
    // Position and name must both still match, and no other position is tried. With cards A and B,
    // B listed at position 1 is no longer found once A is taken out.
    return at < list.size() && list[at].card.name == card.name ? &list[at] : nullptr;
}

AudioOutcome<AudioConfig> FakeAudioDevices::default_config(const AudioCard& card, AudioDirection direction) {
    const FakeCard* f = find(card, direction);
    if (!f) return {std::nullopt, "carte son retirée"};
    if (!f->config_error.empty()) return {std::nullopt, f->config_error};
    return {f->config, {}};
}

AudioOutcome<std::unique_ptr<AudioStream>> FakeAudioDevices::open_stream(const AudioCard& card,
                                                                         AudioDirection direction,
                                                                         const AudioConfig& config,
                                                                         StreamCallbacks callbacks) {
    const FakeCard* f = find(card, direction);
    if (!f) return {std::nullopt, "carte son retirée"};
    // Runs before open_error is read. `f` points into the card list, so the hook must not add or
    // remove cards there.
    if (on_open) on_open();
    if (!f->open_error.empty()) return {std::nullopt, f->open_error};
    auto state = std::make_shared<FakeStreamState>(direction, f->card.name.value_or(""), config,
                                                   std::move(callbacks), log);
    log->add(state->label("open"));
    {
        std::lock_guard lock(mutex_);
        // Listed before the stream is returned, so the state can be found as soon as the caller
        // has its stream.
        streams_.push_back(state);
    }
    // The settings are copied into the stream: changing threads, capture_value or on_close later
    // affects only streams opened after that.
    return {std::make_unique<FakeStream>(state, f->start_error, threads, f->stalled, capture_value, on_close), {}};
}

}  // namespace platform
