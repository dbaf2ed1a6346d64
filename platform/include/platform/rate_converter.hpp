#pragma once
// Sample-rate conversion of interleaved 32-bit float frames, SDL2's own
// converter behind it. One thread at a time: a bridge keeps it on its
// capture thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class RateConverter {
public:
    // `channels` 1 to 8; equal rates pass frames through untouched.
    RateConverter(std::uint32_t from_rate, std::uint32_t to_rate, std::uint16_t channels);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // False when the converter could not be made (out of memory, a rate of 0).
    bool ok() const { return passthrough_ || stream_ != nullptr; }
    // Feeds `frames` whole frames; `out` is replaced by the whole frames the
    // converter gives now (it keeps a short history, so output lags input).
    void convert(const float* in, std::size_t frames, std::vector<float>& out);

private:
    std::uint16_t channels_;
    bool passthrough_;
    void* stream_ = nullptr;
};

}  // namespace platform
