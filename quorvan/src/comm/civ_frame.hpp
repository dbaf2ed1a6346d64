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

// The command numbers the encoder, the reply parser and the virtual ports share.
namespace civ {
inline constexpr std::uint8_t kTransceiveFrequency = 0x00;
inline constexpr std::uint8_t kTransceiveMode = 0x01;
inline constexpr std::uint8_t kReadFrequency = 0x03;
inline constexpr std::uint8_t kReadMode = 0x04;
inline constexpr std::uint8_t kSetFrequency = 0x05;
inline constexpr std::uint8_t kSetMode = 0x06;
inline constexpr std::uint8_t kVfo = 0x07;
inline constexpr std::uint8_t kSplit = 0x0F;
inline constexpr std::uint8_t kMeter = 0x15;
inline constexpr std::uint8_t kPower = 0x18;
inline constexpr std::uint8_t kExtended = 0x1A;
inline constexpr std::uint8_t kDataModeSub = 0x06;  // under kExtended
inline constexpr std::uint8_t kTransmit = 0x1C;
inline constexpr std::uint8_t kVfoFrequency = 0x25;
inline constexpr std::uint8_t kVfoMode = 0x26;
inline constexpr std::uint8_t kScope = 0x27;
}  // namespace civ

}  // namespace quorvan
