/*
 * Pins the datagram format byte by byte, in both directions. An audio packet is a 4-byte index, an
 * 8-byte sequence number, an 8-byte length and the data, all little-endian, while a keep-alive is
 * the index alone. Decoding must turn malformed input into nullopt.
 */
#include "main/voice_packet.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using Bytes = std::vector<std::uint8_t>;

TEST(VoicePacket, EncodesLittleEndianWithIndexFirst) {
    EXPECT_EQ(encode_packet(AudioPacket{5, {0xAA, 0xBB}}),
              (Bytes{0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB}));
    EXPECT_EQ(encode_packet(KeepAlivePacket{}), (Bytes{1, 0, 0, 0}));
    // The sequence has eight different bytes, so a swapped order shows, and 300 is 0x012C, stored
    // as 2C 01. The total is 20 header bytes plus 300.
    const Bytes big = encode_packet(AudioPacket{0x0102030405060708ull, Bytes(300, 7)});
    EXPECT_EQ(Bytes(big.begin() + 4, big.begin() + 20),
              (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 0x2C, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(big.size(), 320u);
}

TEST(VoicePacket, Decoding) {
    // Builds the 20-byte audio header with sequence 9 and a claimed length that need not match the
    // data.
    auto header = [](std::uint64_t n) {
        Bytes b{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return b;
    };
    auto with = [](Bytes b, Bytes tail) {
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Trailing bytes are ignored, but a length beyond the data is refused. With 2^64-1, adding the
    // 20 header bytes wraps to 19, so a check made on that sum would wrongly pass.
    struct Case {
        const char* name;
        Bytes datagram;
        std::optional<VoicePacket> want;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"three bytes", {1, 0, 0}, std::nullopt},
        {"keep-alive", {1, 0, 0, 0}, KeepAlivePacket{}},
        {"keep-alive with trailing bytes", {1, 0, 0, 0, 9, 9}, KeepAlivePacket{}},
        {"unknown index 2", {2, 0, 0, 0}, std::nullopt},
        {"unknown index FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {"audio header cut short", Bytes(19, 0), std::nullopt},
        {"audio with no data", header(0), AudioPacket{9, {}}},
        {"audio", with(header(2), {0xAA, 0xBB}), AudioPacket{9, {0xAA, 0xBB}}},
        {"audio with bytes after its data", with(header(1), {0xAA, 0xBB}), AudioPacket{9, {0xAA}}},
        {"length one more than present", with(header(3), {0xAA, 0xBB}), std::nullopt},
        {"length 2^63", with(header(1ull << 63), {0xAA}), std::nullopt},
        {"length 2^64-1", with(header(~0ull), {0xAA}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_packet(c.datagram), c.want) << c.name;
}

TEST(VoicePacket, RoundTrip) {
    // Covers the largest sequence number as well as the packet that has no fields.
    for (const VoicePacket& p : {VoicePacket(AudioPacket{~0ull, Bytes(1024, 0x5A)}), VoicePacket(KeepAlivePacket{})})
        EXPECT_EQ(decode_packet(encode_packet(p)), p);
}
