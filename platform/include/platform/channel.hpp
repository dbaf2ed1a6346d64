#pragma once
// Unbounded multi-producer channel: senders are copyable, the receiver is unique.
// A send fails once the receiver is gone; the receiver sees the channel closed
// once every sender is gone and nothing is left to take.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

enum class RecvStatus { Value, Empty, Closed };

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
    std::function<void()> wake;  // run on every send, under the lock
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the value is dropped) or this sender is empty.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->items.push_back(std::move(value));
            if (state_->wake) state_->wake();
        }
        state_->ready.notify_one();
        return true;
    }
    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }
    explicit operator bool() const { return state_ != nullptr; }
    void reset() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    RecvStatus try_recv(T& out) {
        if (!state_) return RecvStatus::Closed;
        std::lock_guard lock(state_->mutex);
        return take(out);
    }
    std::optional<T> try_recv() {
        T v;
        if (try_recv(v) == RecvStatus::Value) return v;
        return std::nullopt;
    }
    // Blocks until a value arrives; nullopt once the channel is closed and empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        T v;
        if (take(v) == RecvStatus::Value) return v;
        return std::nullopt;
    }
    template <class Rep, class Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return RecvStatus::Closed;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take(out);
    }
    bool closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->items.empty();
    }
    explicit operator bool() const { return state_ != nullptr; }
    // Lets a thread wait on this channel and on something else together
    // (a descriptor it polls): `wake` runs on every send. It must be quick.
    void set_wake(std::function<void()> wake) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->wake = std::move(wake);
    }
    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->wake = nullptr;
            state_->items.clear();
        }
        state_.reset();
    }

private:
    RecvStatus take(T& out) {
        if (!state_->items.empty()) {
            out = std::move(state_->items.front());
            state_->items.pop_front();
            return RecvStatus::Value;
        }
        return state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace platform
