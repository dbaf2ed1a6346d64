#pragma once
// The bounded float channel between a bridge's capture and playback streams:
// the capture thread's send waits while it is full, the playback thread's
// receive never waits. No lock: a ring of atomics, one sending thread and one
// receiving thread, and a futex word the waiting sender sleeps on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvan {

inline constexpr std::size_t kSampleChannelCapacity = 48000;  // one second of mono 48 kHz

class SampleChannelState {
public:
    explicit SampleChannelState(std::size_t capacity) : slots_(capacity) {}

    // Waits while full; false (the sample dropped) once the channel is closed.
    bool send(float v) {
        for (;;) {
            if (closed_.load()) return false;
            const std::size_t t = tail_.load(std::memory_order_relaxed);
            if (t - head_.load() < slots_.size()) {
                slots_[t % slots_.size()] = v;
                tail_.store(t + 1, std::memory_order_release);
                return true;
            }
            const std::uint32_t e = wake_.load();
            sender_waiting_.store(true);
            if (tail_.load(std::memory_order_relaxed) - head_.load() >= slots_.size() && !closed_.load())
                wake_.wait(e);
            sender_waiting_.store(false);
        }
    }
    // False when empty or closed.
    bool try_recv(float& out) {
        if (closed_.load(std::memory_order_relaxed)) return false;
        const std::size_t h = head_.load(std::memory_order_relaxed);
        if (h == tail_.load(std::memory_order_acquire)) return false;
        out = slots_[h % slots_.size()];
        head_.store(h + 1);
        if (sender_waiting_.load()) bump();
        return true;
    }
    // Releases a waiting sender at once; later sends drop, receives find nothing.
    void close() {
        closed_.store(true);
        bump();
    }
    std::size_t size() const { return tail_.load() - head_.load(); }
    std::size_t capacity() const { return slots_.size(); }
    bool sender_waiting() const { return sender_waiting_.load(); }

private:
    void bump() {
        wake_.fetch_add(1);
        wake_.notify_all();
    }
    std::vector<float> slots_;
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::atomic<std::size_t> head_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> sender_waiting_{false};
    std::atomic<std::uint32_t> wake_{0};
};

// The capture callback's end.
class SampleSender {
public:
    SampleSender() = default;
    explicit SampleSender(std::shared_ptr<SampleChannelState> s) : state_(std::move(s)) {}
    bool send(float v) const { return state_ && state_->send(v); }

private:
    std::shared_ptr<SampleChannelState> state_;
};

// The playback callback's end; dropping it closes the channel, so a sender
// waiting on a full channel returns.
class SampleReceiver {
public:
    SampleReceiver() = default;
    explicit SampleReceiver(std::shared_ptr<SampleChannelState> s) : state_(std::move(s)) {}
    SampleReceiver(SampleReceiver&&) noexcept = default;
    SampleReceiver& operator=(SampleReceiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~SampleReceiver() { reset(); }
    bool try_recv(float& out) const { return state_ && state_->try_recv(out); }
    void reset() {
        if (state_) state_->close();
        state_.reset();
    }

private:
    std::shared_ptr<SampleChannelState> state_;
};

struct SampleChannel {
    SampleSender sender;
    SampleReceiver receiver;
    // Kept by the bridge, which closes the channel before it pauses a stream.
    std::shared_ptr<SampleChannelState> state;
};

inline SampleChannel bridge_sample_channel(std::size_t capacity = kSampleChannelCapacity) {
    auto state = std::make_shared<SampleChannelState>(capacity);
    return {SampleSender(state), SampleReceiver(state), state};
}

}  // namespace quorvan
