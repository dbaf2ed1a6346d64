#pragma once
// Lock-free ring of float samples for exactly one producer thread and one
// consumer thread. Storage is allocated once; push and pop never wait.
// A push into a full ring is refused (the newest sample is lost).
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

namespace detail {
struct SpscState {
    explicit SpscState(std::size_t cap) : capacity(cap), data(new float[cap + 1]) {}
    // One spare slot tells full from empty.
    std::size_t size() const noexcept { return capacity + 1; }
    const std::size_t capacity;
    std::unique_ptr<float[]> data;
    alignas(64) std::atomic<std::size_t> write{0};
    alignas(64) std::atomic<std::size_t> read{0};
};
}  // namespace detail

class SpscProducer {
public:
    SpscProducer() = default;
    explicit SpscProducer(std::shared_ptr<detail::SpscState> s) : state_(std::move(s)) {}
    bool push(float v) noexcept {
        auto& s = *state_;
        std::size_t w = s.write.load(std::memory_order_relaxed);
        std::size_t next = w + 1 == s.size() ? 0 : w + 1;
        if (next == s.read.load(std::memory_order_acquire)) return false;
        s.data[w] = v;
        s.write.store(next, std::memory_order_release);
        return true;
    }
    std::size_t capacity() const noexcept { return state_->capacity; }
    // Samples queued, as the producer sees them (the consumer may have taken more since).
    std::size_t available() const noexcept {
        auto& s = *state_;
        std::size_t w = s.write.load(std::memory_order_relaxed);
        std::size_t r = s.read.load(std::memory_order_acquire);
        return w >= r ? w - r : w + s.size() - r;
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::SpscState> state_;
};

class SpscConsumer {
public:
    SpscConsumer() = default;
    explicit SpscConsumer(std::shared_ptr<detail::SpscState> s) : state_(std::move(s)) {}
    bool pop(float& out) noexcept {
        auto& s = *state_;
        std::size_t r = s.read.load(std::memory_order_relaxed);
        if (r == s.write.load(std::memory_order_acquire)) return false;
        out = s.data[r];
        s.read.store(r + 1 == s.size() ? 0 : r + 1, std::memory_order_release);
        return true;
    }
    std::size_t available() const noexcept {
        auto& s = *state_;
        std::size_t w = s.write.load(std::memory_order_acquire);
        std::size_t r = s.read.load(std::memory_order_relaxed);
        return w >= r ? w - r : w + s.size() - r;
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<detail::SpscState> state_;
};

// `capacity` samples fit at once.
inline std::pair<SpscProducer, SpscConsumer> make_spsc_ring(std::size_t capacity) {
    auto state = std::make_shared<detail::SpscState>(capacity);
    return {SpscProducer(state), SpscConsumer(state)};
}

}  // namespace platform
