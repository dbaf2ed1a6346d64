#include "gui/app/audio/bridge_path.hpp"

#include <algorithm>
#include <type_traits>

#include "gui/app/audio/bridge_callbacks.hpp"

namespace quorvan {

namespace {

std::size_t frames_of(std::chrono::microseconds span, std::uint32_t rate) {
    return static_cast<std::size_t>(span.count() * static_cast<std::int64_t>(rate) / 1'000'000);
}

template <class T>
T from_float(float v) {
    if constexpr (std::is_same_v<T, float>) return v;
    else if constexpr (std::is_same_v<T, std::int16_t>) return float_to_i16(v);
    else return float_to_u16(v);
}

template <class T>
constexpr T silence() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return 32767;  // not SDL's 0x8080
    else return T{};
}

}  // namespace

BridgePath::BridgePath(const platform::AudioConfig& capture, const platform::AudioConfig& playback, BridgeMarks marks)
    : capture_(capture), playback_(playback) {
    capture_.channels = std::max<std::uint16_t>(capture_.channels, 1);
    playback_.channels = std::max<std::uint16_t>(playback_.channels, 1);
    carried_ = capture_.channels == playback_.channels ? capture_.channels : 1;
    target_ = frames_of(marks.target, playback_.sample_rate);
    high_ = std::max(frames_of(marks.high, playback_.sample_rate), target_ + 1);
    margin_ = std::min(frames_of(marks.margin, playback_.sample_rate), high_ - target_);
    // Room for a whole period beyond the high mark; what comes on top of that
    // is dropped at the capture side.
    capacity_ = high_ * 2 + playback_.sample_rate / 10;
    slots_.resize(capacity_ * carried_);
    converter_ = std::make_unique<platform::RateConverter>(capture_.sample_rate, playback_.sample_rate, carried_);
}

void BridgePath::put(const float* in, std::size_t count) { put_samples(in, count); }
void BridgePath::put(const std::int16_t* in, std::size_t count) { put_samples(in, count); }
void BridgePath::put(const std::uint16_t* in, std::size_t count) { put_samples(in, count); }
void BridgePath::take(float* out, std::size_t count) { take_samples(out, count); }
void BridgePath::take(std::int16_t* out, std::size_t count) { take_samples(out, count); }
void BridgePath::take(std::uint16_t* out, std::size_t count) { take_samples(out, count); }

template <class T>
void BridgePath::put_samples(const T* in, std::size_t count) {
    if (closed_.load(std::memory_order_relaxed)) return;
    const std::size_t frames = count / capture_.channels;  // a cut frame at the end is no frame
    mapped_.resize(frames * carried_);
    for (std::size_t f = 0; f < frames; ++f) {
        const T* frame = in + f * capture_.channels;
        for (std::uint16_t c = 0; c < carried_; ++c) mapped_[f * carried_ + c] = sample_to_float(frame[c]);
    }
    converter_->convert(mapped_.data(), frames, converted_);
    push_frames(converted_.data(), converted_.size() / carried_);
}

void BridgePath::push_frames(const float* frames, std::size_t n) {
    const std::size_t t = tail_.load(std::memory_order_relaxed);
    const std::size_t room = capacity_ - (t - head_.load());
    const std::size_t fit = std::min(n, room);
    for (std::size_t f = 0; f < fit; ++f)
        std::copy_n(frames + f * carried_, carried_, slots_.begin() + static_cast<std::ptrdiff_t>(((t + f) % capacity_) * carried_));
    tail_.store(t + fit, std::memory_order_release);
    if (fit < n) dropped_.fetch_add(n - fit, std::memory_order_relaxed);
}

template <class T>
void BridgePath::take_samples(T* out, std::size_t count) {
    const std::uint16_t channels = playback_.channels;
    const std::size_t frames = count / channels;
    std::size_t written = 0;
    if (!closed_.load(std::memory_order_relaxed)) {
        std::size_t h = head_.load(std::memory_order_relaxed);
        std::size_t queued = tail_.load(std::memory_order_acquire) - h;
        // The cushion is what stays queued once this period is taken: a
        // playback period longer than the cushion would otherwise leave
        // nothing for a capture period that comes a little late.
        const std::size_t full = target_ + frames;
        if (!playing_ && queued >= full) {
            // What the capture queued while the playback took nothing (a
            // playback stream whose sound card starts later) is old: kept, it
            // stayed as delay until the drop rule cut it in the sound a second
            // later. Playback starts on the newest cushion.
            const std::size_t stale = queued - full;
            h += stale;
            queued = full;
            if (stale > 0) skipped_.fetch_add(stale, std::memory_order_relaxed);
            playing_ = true;
            lowest_ = SIZE_MAX;
            watched_ = 0;
        }
        // Only a delay that stayed above the cushion for a whole second is
        // there for good (clock drift, or what a machine that stood still
        // held up): what a late playback period left queued is what the
        // sound server asks for right after, and dropping it made the next gap.
        if (playing_ && watched_ >= playback_.sample_rate) {
            if (lowest_ != SIZE_MAX && lowest_ > target_ + margin_ && queued > full) {
                const std::size_t drop = std::min(lowest_ - target_, queued - full);
                h += drop;
                queued -= drop;
                dropped_.fetch_add(drop, std::memory_order_relaxed);
            }
            lowest_ = SIZE_MAX;
            watched_ = 0;
        }
        if (playing_) {
            const std::size_t n = std::min(frames, queued);
            for (std::size_t f = 0; f < n; ++f) {
                const float* frame = slots_.data() + ((h + f) % capacity_) * carried_;
                T* to = out + f * channels;
                if (carried_ == channels)
                    for (std::uint16_t c = 0; c < channels; ++c) to[c] = from_float<T>(frame[c]);
                else
                    std::fill_n(to, channels, from_float<T>(frame[0]));
            }
            h += n;
            written = n;
            lowest_ = std::min(lowest_, queued - n);
            watched_ += n;
            if (n < frames) {
                playing_ = false;
                underruns_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        head_.store(h, std::memory_order_release);
    }
    std::fill(out + written * channels, out + count, silence<T>());
}

}  // namespace quorvan
