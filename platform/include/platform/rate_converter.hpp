#pragma once
// Sample-rate conversion of interleaved 32-bit float frames: a windowed-sinc
// interpolator whose position in the input is kept exactly, as a whole frame
// and a fraction in units of the output rate, from one call to the next. Over
// any number of calls the output keeps the output rate's pace: SDL2's own
// stream converter gave up to a frame less per call (a 48 kHz card's 1024
// frames gave 940 at 44.1 kHz, not 940.8), so a bridge between cards of
// differing rates ran about 0.1 % slow and ran dry every forty seconds.
// One thread at a time: a bridge keeps it on its capture thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class RateConverter {
public:
    // `channels` 1 to 8; equal rates pass frames through untouched.
    RateConverter(std::uint32_t from_rate, std::uint32_t to_rate, std::uint16_t channels);
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // False when the converter could not be made (a rate of 0).
    bool ok() const { return ok_; }
    // Feeds `frames` whole frames; `out` is replaced by the whole frames the
    // converter gives now (it keeps a short history, so output lags input by
    // the filter's half width, under a millisecond at 44.1 kHz and above).
    void convert(const float* in, std::size_t frames, std::vector<float>& out);

private:
    float weight(double x) const;

    std::uint16_t channels_;
    bool passthrough_, ok_ = false;
    std::uint32_t from_ = 1, to_ = 1;  // the rates over their greatest common divisor
    std::size_t half_ = 0;             // input frames each side of an output's position
    double cutoff_ = 1;                // of the input's band, as a fraction of its Nyquist frequency
    std::vector<float> table_;         // the kernel from 0 to `half_`, kSteps entries per frame
    std::vector<float> history_;       // input frames not yet wholly used
    std::vector<float> weights_;
    std::size_t at_ = 0;      // whole input frame (in `history_`) of the next output frame
    std::uint32_t phase_ = 0;  // and its fraction, in 1/`to_` of a frame
};

}  // namespace platform
