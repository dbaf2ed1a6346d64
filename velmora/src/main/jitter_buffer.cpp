#include "jitter_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// The longest seen so far; only the playback thread writes it.
void keep_longest(std::atomic<std::size_t>& longest, std::size_t now) noexcept {
    if (now > longest.load(std::memory_order_relaxed)) longest.store(now, std::memory_order_relaxed);
}
}  // namespace

bool FrameQueue::push(std::uint64_t sequence, std::span<const std::uint8_t> opus) noexcept {
    if (opus.size() > LARGEST_OPUS_PACKET) return false;
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t next = w + 1 == slots_.size() ? 0 : w + 1;
    if (next == read_.load(std::memory_order_acquire)) return false;
    EncodedFrame& slot = slots_[w];
    slot.sequence = sequence;
    slot.size = opus.size();
    std::copy(opus.begin(), opus.end(), slot.bytes.begin());
    write_.store(next, std::memory_order_release);
    return true;
}

bool FrameQueue::pop(EncodedFrame& out) noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    const EncodedFrame& slot = slots_[r];
    out.sequence = slot.sequence;
    out.size = slot.size;
    std::copy_n(slot.bytes.begin(), slot.size, out.bytes.begin());
    read_.store(r + 1 == slots_.size() ? 0 : r + 1, std::memory_order_release);
    return true;
}

std::size_t FrameQueue::size() const noexcept {
    const std::size_t w = write_.load(std::memory_order_acquire);
    const std::size_t r = read_.load(std::memory_order_acquire);
    return w >= r ? w - r : w + slots_.size() - r;
}

void JitterEstimator::arrived(std::uint64_t sequence, platform::SteadyTime at) {
    using namespace std::chrono;
    if (!has_origin_ || sequence < origin_sequence_) {
        has_origin_ = true;
        origin_ = at;
        origin_sequence_ = sequence;
        history_.clear();
    }
    const auto place = origin_ + FRAME_DURATION * static_cast<std::int64_t>(sequence - origin_sequence_);
    history_.push_back({at, duration_cast<microseconds>(at - place).count()});
    const auto old = std::find_if(history_.begin(), history_.end(), [&](const Arrival& a) { return at - a.at <= WINDOW; });
    history_.erase(history_.begin(), old);
}

std::size_t JitterEstimator::target_frames() const {
    if (history_.empty()) return 1;
    const auto [lo, hi] = std::minmax_element(history_.begin(), history_.end(),
                                              [](const Arrival& a, const Arrival& b) { return a.lateness_us < b.lateness_us; });
    const auto spread = static_cast<std::size_t>(hi->lateness_us - lo->lateness_us);
    const std::size_t frame_us = std::chrono::microseconds(FRAME_DURATION).count();
    return std::min<std::size_t>(1 + spread / frame_us, PLAYBACK_RING_FRAMES - 1);
}

Playout::Playout(std::shared_ptr<FrameQueue> q)
    : queue(std::move(q)),
      decoder(std::make_unique<VoiceDecoder>()),
      held_(HELD_FRAMES),
      incoming_(std::make_unique<EncodedFrame>()) {}

void Playout::forget(std::uint64_t sequence) noexcept {
    Slot& s = held_[sequence % HELD_FRAMES];
    if (s.present && s.frame.sequence == sequence) {
        s.present = false;
        --held_count_;
    }
}

void Playout::place(const EncodedFrame& f) noexcept {
    FrameQueue& q = *queue;
    if (!started_ || sequence_restarts(next_, f.sequence)) {
        for (Slot& s : held_) s.present = false;
        held_count_ = 0;
        next_ = f.sequence;
        started_ = true;
        playing_ = false;
    }
    if (f.sequence < next_) {
        q.late.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Further ahead than the ring holds: the oldest frames' time is gone.
    if (f.sequence >= next_ + HELD_FRAMES) {
        const std::uint64_t first = f.sequence - HELD_FRAMES + 1;
        for (; next_ < first; ++next_) forget(next_);
    }
    Slot& s = held_[f.sequence % HELD_FRAMES];
    if (s.present) return;  // a duplicate: every slot held is of the ring's span from `next_`
    s.frame.sequence = f.sequence;
    s.frame.size = f.size;
    std::copy_n(f.bytes.begin(), f.size, s.frame.bytes.begin());
    s.present = true;
    newest_ = held_count_++ == 0 ? f.sequence : std::max(newest_, f.sequence);
}

void Playout::drain() noexcept {
    while (queue->pop(*incoming_)) place(*incoming_);
}

bool Playout::decode(std::span<const std::uint8_t> opus) noexcept {
    int got = decoder->decode(opus, current);
    // A damaged packet is lost all the same.
    if (got <= 0 && !opus.empty()) got = decoder->decode({}, current);
    if (got <= 0) return false;
    std::fill(current.begin() + got, current.end(), 0.f);
    length_ = FRAME_SAMPLES;
    return true;
}

bool Playout::conceal(std::size_t samples) noexcept {
    const int got = decoder->decode({}, std::span<float>(current.data(), samples));
    if (got <= 0) return false;
    length_ = static_cast<std::size_t>(got);
    return true;
}

// What was played of a concealment made while nothing was at hand.
void Playout::end_stretch() noexcept {
    if (!stretching_) return;
    stretching_ = false;
    FrameQueue& q = *queue;
    const std::size_t before = stretched_;
    stretched_ += length_;
    covered_ += length_;
    if (stretched_ / FRAME_SAMPLES > before / FRAME_SAMPLES) {
        q.concealed.fetch_add(1, std::memory_order_relaxed);
        keep_longest(q.longest_concealed_run, ++concealed_run_);
    }
}

// Halfway through a concealment made while nothing was at hand: has a frame
// it stands in for come meanwhile? One past those means they were lost, and
// the concealment goes on unbroken.
bool Playout::stretch_overtaken() noexcept {
    drain();
    if (held_count_ == 0) return false;
    const std::uint64_t standing_in = next_ + (covered_ + position) / FRAME_SAMPLES;
    for (std::uint64_t sequence = next_; sequence <= standing_in; ++sequence) {
        const Slot& s = held_[sequence % HELD_FRAMES];
        if (s.present && s.frame.sequence == sequence) return true;
    }
    return false;
}

bool Playout::take() noexcept {
    FrameQueue& q = *queue;
    drain();
    end_stretch();
    const std::size_t target = std::clamp<std::size_t>(q.target_frames.load(std::memory_order_relaxed), 1, HELD_FRAMES - 1);
    // Once the voice has flowed, a link back from silence goes on with its
    // first frame: what it was late by stays as depth.
    if (!playing_) {
        if (span() < (played_ ? 1 : target)) return false;
        playing_ = true;
        stretched_ = covered_ = 0;
    }
    for (;;) {
        Slot& due = held_[next_ % HELD_FRAMES];
        bool concealed = false, inserted = false;
        if (grow_) {
            // A quiet moment: one frame more of depth, concealed from quiet, unheard.
            grow_ = false;
            inserted = true;
            q.grown.fetch_add(1, std::memory_order_relaxed);
            if (!decode({})) return false;
        } else if (due.present && due.frame.sequence == next_) {
            due.present = false;
            --held_count_;
            ++next_;
            stretched_ = covered_ = 0;
            if (!decode(std::span<const std::uint8_t>(due.frame.bytes.data(), due.frame.size))) continue;
        } else if (held_count_ > 0) {
            // Later frames are here: this one is lost, or later than they are.
            // Concealed already while nothing was at hand, it is not again;
            // partly concealed, only the rest of its 20 ms is.
            ++next_;
            keep_longest(q.longest_lost_run, ++lost_run_);
            if (covered_ >= FRAME_SAMPLES) {
                covered_ -= FRAME_SAMPLES;
                continue;
            }
            const std::size_t rest = FRAME_SAMPLES - covered_;
            covered_ = 0;
            concealed = true;
            if (!conceal(rest)) continue;
        } else if (stretched_ < MAX_STRETCH * FRAME_SAMPLES) {
            // Nothing at hand: concealed a few milliseconds at a time, so a
            // frame a little late adds only a little depth.
            if (stretched_ == 0) q.underruns.fetch_add(1, std::memory_order_relaxed);
            if (!conceal(STRETCH_SAMPLES)) return false;
            stretching_ = true;
            lost_run_ = 0;
            missed_ = true;
            q.at_hand.store(0, std::memory_order_relaxed);
            position = 0;
            played_ = true;
            return true;
        } else {
            playing_ = false;
            q.at_hand.store(0, std::memory_order_relaxed);
            return false;
        }
        if (concealed) {
            q.concealed.fetch_add(1, std::memory_order_relaxed);
            missed_ = true;
            keep_longest(q.longest_concealed_run, ++concealed_run_);
        } else if (!inserted) {
            concealed_run_ = lost_run_ = 0;
        }
        const std::size_t depth = span();
        window_low_ = std::min(window_low_, depth);
        if (++takes_ == WINDOW_TAKES) {
            spare_ = window_low_;
            window_low_ = SIZE_MAX;
            takes_ = 0;
        }
        // Frames that sat unused for half a second go: quiet ones first, so
        // the delay comes down without a cut in the voice; voice too when
        // more than one stood unused (a sink that fell behind, a burst). Each
        // is decoded all the same, so the next follows on without a seam.
        float peak = 0.f;
        for (float v : current) peak = std::max(peak, std::fabs(v));
        if (!concealed && !inserted && depth > 0 && spare_ >= target && (peak < QUIET_PEAK || spare_ > target)) {
            --spare_;
            q.dropped_quiet.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Frames came too late for their turn while the depth stood below
        // what the jitter asks: the next quiet moment adds a frame of depth.
        if (!concealed && !inserted && missed_ && peak < QUIET_PEAK && spare_ + 2 < target && depth + 2 < HELD_FRAMES) {
            grow_ = true;
            missed_ = false;
        }
        q.at_hand.store(depth, std::memory_order_relaxed);
        position = 0;
        played_ = true;
        return true;
    }
}

bool Playout::next(float& out) noexcept {
    if (stretching_ && position == STRETCH_LOOK && position < length_ && stretch_overtaken()) length_ = position;
    if (position >= length_ && (!queue || !take())) {
        if (played_) ++dry_samples_;
        out = 0.f;
        return false;
    }
    if (dry_samples_ > 0) {
        keep_longest(queue->longest_dry_samples, dry_samples_);
        dry_samples_ = 0;
    }
    out = current[position++];
    if (position == length_) end_stretch();  // counted as soon as heard
    return true;
}

std::size_t Playout::queued_samples() const noexcept {
    if (!queue) return 0;
    return (queue->size() + queue->at_hand.load(std::memory_order_relaxed)) * FRAME_SAMPLES +
           (length_ > position ? length_ - position : 0);
}

}  // namespace velmora
