// Rate conversion as a bridge uses it: a card's periods of whatever size, for
// a minute and more, must come out at the other card's pace and pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/rate_converter.hpp"

namespace {

// Feeds whole periods of `period` frames of a sine of `hz` (on every
// channel) for at least `seconds`; the output, channel 0.
std::vector<float> converted(std::uint32_t from, std::uint32_t to, std::uint16_t channels, std::size_t period,
                             double hz, double seconds, std::size_t* fed = nullptr) {
    platform::RateConverter c(from, to, channels);
    EXPECT_TRUE(c.ok());
    std::vector<float> in(period * channels), out, left;
    const auto total = static_cast<std::size_t>(seconds * from);
    for (std::size_t n = 0; n < total;) {
        for (std::size_t f = 0; f < period; ++f, ++n)
            for (std::uint16_t ch = 0; ch < channels; ++ch)
                in[f * channels + ch] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / from));
        c.convert(in.data(), period, out);
        EXPECT_EQ(out.size() % channels, 0u);
        for (std::size_t i = 0; i < out.size(); i += channels) left.push_back(out[i]);
        if (fed) *fed = n;
    }
    return left;
}

TEST(RateConverterTest, KeepsTheOutputRatesPaceAndPitchOverAMinute) {
    struct Case {
        std::uint32_t from, to;
        std::uint16_t channels;
        std::size_t period;
    };
    for (const Case c : {Case{48000, 44100, 1, 1024}, Case{44100, 48000, 2, 1024}, Case{48000, 44100, 2, 480},
                         Case{44100, 16000, 1, 441}, Case{16000, 48000, 1, 160}, Case{96000, 44100, 1, 2048}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " in periods of " + std::to_string(c.period));
        std::size_t fed = 0;
        const auto out = converted(c.from, c.to, c.channels, c.period, 1000, 60, &fed);
        // All but the filter's half width, under a millisecond.
        const double expected = static_cast<double>(fed) * c.to / c.from;
        EXPECT_LE(static_cast<double>(out.size()), expected);
        EXPECT_GT(static_cast<double>(out.size()), expected - c.to / 1000.0 - 1);
        // Output frame n is the input at n / to: after a minute the sine
        // is still where it should be, not a fraction of a cycle off.
        double worst = 0;
        for (std::size_t n = out.size() - 2000; n < out.size(); ++n)
            worst = std::max(worst, std::fabs(out[n] - 0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(n) / c.to)));
        EXPECT_LT(worst, 0.005);
    }
}

TEST(RateConverterTest, CutsWhatWouldFoldBackGoingDown) {
    // 15 kHz is above the 8 kHz a 16 kHz card carries: kept, it came out as 1 kHz.
    const auto out = converted(48000, 16000, 1, 1024, 15000, 2);
    double peak = 0;
    for (std::size_t n = 1000; n < out.size(); ++n) peak = std::max(peak, static_cast<double>(std::fabs(out[n])));
    EXPECT_LT(peak, 0.5 * 0.01);  // 40 dB down
}

TEST(RateConverterTest, EqualRatesPassThroughAndARateOfZeroIsRefused) {
    platform::RateConverter same(48000, 48000, 2);
    const std::vector<float> in = {0.1f, -0.2f, 0.3f, -0.4f};
    std::vector<float> out;
    same.convert(in.data(), 2, out);
    EXPECT_EQ(out, in);
    EXPECT_FALSE(platform::RateConverter(0, 48000, 1).ok());
    EXPECT_FALSE(platform::RateConverter(48000, 0, 1).ok());
}

}  // namespace
