#pragma once
// The bytes that frame every CI-V message: FE FE to from body FD, and the
// radio's two one-byte answers.
#include <cstdint>

namespace quorvan {

inline constexpr std::uint8_t kCivPreamble = 0xFE;
inline constexpr std::uint8_t kCivEnd = 0xFD;
inline constexpr std::uint8_t kCivOk = 0xFB;
inline constexpr std::uint8_t kCivNg = 0xFA;
inline constexpr std::uint8_t kControllerAddress = 0xE0;
inline constexpr std::uint8_t kBroadcastAddress = 0x00;

}  // namespace quorvan
