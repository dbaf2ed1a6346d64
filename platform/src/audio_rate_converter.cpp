#include "platform/rate_converter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace platform {

namespace {
constexpr std::size_t kSteps = 256;       // kernel table entries per input frame
constexpr double kZeroCrossings = 8;      // of the sinc, each side
constexpr double kPassband = 0.95;        // of the lower Nyquist frequency, kept
}  // namespace

RateConverter::RateConverter(std::uint32_t from_rate, std::uint32_t to_rate, std::uint16_t channels)
    : channels_(std::max<std::uint16_t>(channels, 1)), passthrough_(from_rate == to_rate) {
    if (passthrough_) {
        ok_ = true;
        return;
    }
    if (from_rate == 0 || to_rate == 0) return;
    const std::uint32_t g = std::gcd(from_rate, to_rate);
    from_ = from_rate / g;
    to_ = to_rate / g;
    // Going down, the band above the new Nyquist frequency is cut before it
    // can fold back; the kernel widens with it.
    cutoff_ = kPassband * std::min(1.0, static_cast<double>(to_rate) / from_rate);
    half_ = static_cast<std::size_t>(std::ceil(kZeroCrossings / cutoff_));
    table_.resize(half_ * kSteps + 2);
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const double x = static_cast<double>(i) / kSteps;
        if (x >= static_cast<double>(half_)) break;
        const double u = std::numbers::pi * cutoff_ * x;
        const double sinc = i == 0 ? 1 : std::sin(u) / u;
        const double t = x / static_cast<double>(half_);  // Blackman window over [-half_, half_]
        table_[i] = static_cast<float>(sinc * (0.42 + 0.5 * std::cos(std::numbers::pi * t) + 0.08 * std::cos(2 * std::numbers::pi * t)));
    }
    // Silence before the first frame: the first output is at input frame 0.
    history_.assign(half_ * channels_, 0.0f);
    at_ = half_;
    weights_.resize(2 * half_);
    ok_ = true;
}

float RateConverter::weight(double x) const {
    const double at = std::fabs(x) * kSteps;
    const std::size_t i = static_cast<std::size_t>(at);
    if (i + 1 >= table_.size()) return 0;
    const double f = at - static_cast<double>(i);
    return static_cast<float>(table_[i] + (table_[i + 1] - table_[i]) * f);
}

void RateConverter::convert(const float* in, std::size_t frames, std::vector<float>& out) {
    const std::size_t samples = frames * channels_;
    if (passthrough_) {
        out.assign(in, in + samples);
        return;
    }
    out.clear();
    if (!ok_ || samples == 0) return;
    history_.insert(history_.end(), in, in + samples);
    const std::size_t have = history_.size() / channels_;
    out.reserve((static_cast<std::size_t>(frames) * to_ / from_ + 2) * channels_);
    // Output frame at input position at_ + phase_/to_ uses the frames from
    // at_ - half_ + 1 to at_ + half_.
    while (at_ + half_ < have) {
        const double frac = static_cast<double>(phase_) / to_;
        const std::size_t first = at_ + 1 - half_;
        float sum = 0;
        for (std::size_t k = 0; k < 2 * half_; ++k) {
            weights_[k] = weight(frac + static_cast<double>(half_) - 1 - static_cast<double>(k));
            sum += weights_[k];
        }
        // Unity gain at every fraction, so no ripple of the position is heard.
        const float norm = sum != 0 ? 1 / sum : 0;
        for (std::uint16_t c = 0; c < channels_; ++c) {
            float acc = 0;
            const float* x = history_.data() + first * channels_ + c;
            for (std::size_t k = 0; k < 2 * half_; ++k) acc += weights_[k] * x[k * channels_];
            out.push_back(acc * norm);
        }
        phase_ += from_;
        at_ += phase_ / to_;
        phase_ %= to_;
    }
    // Keep what the next outputs still need.
    const std::size_t keep_from = std::min(at_ + 1 - half_, have);
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keep_from * channels_));
    at_ -= keep_from;
}

}  // namespace platform
