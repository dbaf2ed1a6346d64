#include "comm/radio_types.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

TEST(ModeText, ExactNamesOnly) {
    const struct {
        std::string_view text;
        std::optional<OperatingMode> mode;
    } cases[] = {
        {"LSB", OperatingMode::Lsb}, {"USB", OperatingMode::Usb}, {"AM", OperatingMode::Am},
        {"CW", OperatingMode::Cw},   {"FM", OperatingMode::Fm},   {"usb", std::nullopt},
        {"Lsb", std::nullopt},       {"", std::nullopt},          {" AM", std::nullopt},
        {"FM ", std::nullopt},       {"RTTY", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(operating_mode_from_text(c.text), c.mode) << c.text;
}

}  // namespace
}  // namespace quorvan
