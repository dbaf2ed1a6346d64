/*
 * Pins the mode-name parser and the scope span table to literal expected values, so a change to a
 * name, a row or the row order fails here.
 */
#include "comm/radio_types.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

TEST(ModeText, ExactNamesOnly) {
    const struct {
        std::string_view text;
        // Matching is case-sensitive and untrimmed; anything but an exact name gives nullopt.
        std::optional<OperatingMode> mode;
    } cases[] = {
        {"LSB", OperatingMode::Lsb}, {"USB", OperatingMode::Usb}, {"AM", OperatingMode::Am},
        {"CW", OperatingMode::Cw},   {"FM", OperatingMode::Fm},   {"usb", std::nullopt},
        {"Lsb", std::nullopt},       {"", std::nullopt},          {" AM", std::nullopt},
        {"FM ", std::nullopt},       {"RTTY", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(operating_mode_from_text(c.text), c.mode) << c.text;
}

TEST(ScopeSpans, TableAndLookupsBothWays) {
    const ScopeSpan rows[] = {
        {5000, "±2.5 kHz", 2500},       {10000, "±5.0 kHz", 5000},     {20000, "±10 kHz", 10000},
        {50000, "±25 kHz", 25000},      {100000, "±50 kHz", 50000},    {200000, "±100 kHz", 100000},
        {500000, "±250 kHz", 250000},   {1000000, "±500 kHz", 500000},
    };
    // Fatal on mismatch, because the loop below indexes rows by the size of SCOPE_SPANS.
    ASSERT_EQ(SCOPE_SPANS.size(), std::size(rows));
    for (std::size_t i = 0; i < SCOPE_SPANS.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(SCOPE_SPANS[i].full_span_hz, rows[i].full_span_hz);
        EXPECT_STREQ(SCOPE_SPANS[i].label, rows[i].label);
        EXPECT_EQ(SCOPE_SPANS[i].half_span_hz, rows[i].half_span_hz);
        // Compares addresses, so both lookups must return the table's own entry. The same number
        // can name different rows: 5000 is the full span of row 0 but the half span of row 1.
        EXPECT_EQ(scope_span_of_full(rows[i].full_span_hz), &SCOPE_SPANS[i]);
        EXPECT_EQ(scope_span_of_half(rows[i].half_span_hz), &SCOPE_SPANS[i]);
    }
    // No rounding to a neighbour: 30000 lies between rows in both columns, and 2000000 exceeds the
    // largest.
    for (std::uint32_t hz : {0u, 12'345u, 30'000u, 2'000'000u}) {
        EXPECT_EQ(scope_span_of_full(hz), nullptr) << hz;
        EXPECT_EQ(scope_span_of_half(hz), nullptr) << hz;
    }
    EXPECT_EQ(kScopeSweepSize, 475u);
}

}  // namespace
}  // namespace quorvan
