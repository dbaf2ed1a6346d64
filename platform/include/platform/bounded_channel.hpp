#pragma once
// Bounded multi-producer channel whose send never waits, never locks and never
// allocates: slots are allocated once at creation and values are copied in.
// Meant for real-time producers (audio callbacks) feeding one consumer thread.
// A send fails when the channel is full or the receiver is gone; the receiver
// sees the channel closed once every sender is gone and nothing is left.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

enum class BoundedRecv { Value, Empty, Closed };

namespace detail {
template <class T>
struct BoundedState {
    struct Slot {
        std::atomic<std::size_t> sequence;
        T value{};
    };
    explicit BoundedState(std::size_t cap) : capacity(cap), slots(cap) {
        for (std::size_t i = 0; i < cap; ++i) slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Vyukov's bounded queue; one slot claimed per send by compare-and-swap.
    bool push(const T& v) noexcept {
        std::size_t pos = tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& s = slots[pos % capacity];
            std::size_t seq = s.sequence.load(std::memory_order_acquire);
            auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    s.value = v;
                    s.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // full
            } else {
                pos = tail.load(std::memory_order_relaxed);
            }
        }
    }
    bool pop(T& out) noexcept {
        std::size_t pos = head.load(std::memory_order_relaxed);
        Slot& s = slots[pos % capacity];
        std::size_t seq = s.sequence.load(std::memory_order_acquire);
        if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
        out = s.value;
        s.sequence.store(pos + capacity, std::memory_order_release);
        head.store(pos + 1, std::memory_order_relaxed);
        return true;
    }

    const std::size_t capacity;
    std::vector<Slot> slots;
    alignas(64) std::atomic<std::size_t> tail{0};
    alignas(64) std::atomic<std::size_t> head{0};
    std::counting_semaphore<> available{0};  // one token per pushed value, one more at close
    std::atomic<int> senders{0};
    std::atomic<bool> receiver_alive{true};
};
}  // namespace detail

template <class T>
class BoundedSender {
public:
    BoundedSender() = default;
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) { attach(); }
    BoundedSender(const BoundedSender& o) : state_(o.state_) { attach(); }
    BoundedSender(BoundedSender&& o) noexcept : state_(std::move(o.state_)) {}
    BoundedSender& operator=(BoundedSender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~BoundedSender() { reset(); }

    // Never waits: false when full, when the receiver is gone, or for an empty sender.
    bool try_send(const T& value) const noexcept {
        if (!state_ || !state_->receiver_alive.load(std::memory_order_acquire)) return false;
        if (!state_->push(value)) return false;
        state_->available.release();
        return true;
    }
    explicit operator bool() const { return state_ != nullptr; }
    void reset() noexcept {
        if (!state_) return;
        if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) state_->available.release();
        state_.reset();
    }

private:
    void attach() {
        if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
    }
    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
public:
    BoundedReceiver() = default;
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) {}
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    BoundedReceiver(BoundedReceiver&& o) noexcept : state_(std::move(o.state_)) {}
    BoundedReceiver& operator=(BoundedReceiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~BoundedReceiver() { reset(); }

    BoundedRecv try_recv(T& out) { return take(out, std::chrono::nanoseconds::zero()); }
    // Waits up to `timeout` for a value or for the channel to close.
    template <class Rep, class Period>
    BoundedRecv recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        return take(out, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
    }
    // Waits for a value; nullopt once the channel is closed and empty.
    std::optional<T> recv() {
        T v{};
        for (;;) {
            auto r = take(v, std::chrono::hours(1));
            if (r == BoundedRecv::Value) return v;
            if (r == BoundedRecv::Closed) return std::nullopt;
        }
    }
    bool closed() const { return !state_ || drained(); }
    explicit operator bool() const { return state_ != nullptr; }
    void reset() {
        if (!state_) return;
        state_->receiver_alive.store(false, std::memory_order_release);
        state_.reset();
    }

private:
    // Values are taken only with a token, and a token is never dropped: a
    // token spent on an empty pop left a value without one, and the close
    // token could then go to that value, leaving recv waiting for good.
    BoundedRecv take(T& out, std::chrono::nanoseconds timeout) {
        if (!state_) return BoundedRecv::Closed;
        const bool token = timeout == std::chrono::nanoseconds::zero() ? state_->available.try_acquire()
                                                                       : state_->available.try_acquire_for(timeout);
        if (!token) return drained() ? BoundedRecv::Closed : BoundedRecv::Empty;
        for (;;) {
            if (state_->pop(out)) return BoundedRecv::Value;
            if (drained()) {
                // The close token, given back so every later call sees the close at once.
                state_->available.release();
                return BoundedRecv::Closed;
            }
            // The token is another producer's: the value at the head is a
            // store away, in a slot claimed before that producer's.
            std::this_thread::yield();
        }
    }
    bool drained() const {
        return state_->senders.load(std::memory_order_acquire) == 0 && state_->head.load() == state_->tail.load();
    }
    std::shared_ptr<detail::BoundedState<T>> state_;
};

// `capacity` must be at least 1.
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedState<T>>(capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace platform
