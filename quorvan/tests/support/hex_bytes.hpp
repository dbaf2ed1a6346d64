#pragma once
// Frames written the way the radio's manual writes them: "FE FE 94 E0 03 FD".
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

}  // namespace testsupport
