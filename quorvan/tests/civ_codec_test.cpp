/*
 * Checks the CI-V codec against fixed tables: BCD conversion of frequencies and levels, frame
 * building, and the scanner that cuts frames out of received bytes. Byte strings are written as
 * hex text and turned into vectors by hex(), so a row reads like a capture of the line. The
 * scanner tests share one protocol: append bytes to a buffer, then call extract_civ_frame until it
 * returns NeedMore. The scanner edits that buffer in place and fills the frame argument when it
 * returns Accepted, so what remains in the buffer is checked as closely as the frames taken from
 * it.
 */
#include "comm/civ_codec.hpp"

#include <gtest/gtest.h>

#include "hex_bytes.hpp"

#include <sstream>
#include <string>

namespace quorvan {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::hex;

// Copies the codec's fixed-size array into a vector so that EXPECT_EQ can compare it with hex()
// output.
template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Each byte holds two decimal digits and the lowest pair goes first. 14,074,000 is 00 14 07 40 00
// as ten digits, so it is sent as 00 40 07 14 00. Five bytes hold ten digits: 12,345,678,901 keeps
// 23 45 67 89 01 and reads back as 2,345,678,901, with no error reported.
TEST(CivBcd, FrequencyEncodesTenDigitsLeastSignificantPairFirst) {
    struct Row {
        std::uint64_t hz;
        const char* bcd;
        std::uint64_t decoded;  // what the five bytes read back as
    };
    const Row rows[] = {
        {14'074'000, "00 40 07 14 00", 14'074'000},
        {145'500'000, "00 00 50 45 01", 145'500'000},
        {1'296'000'000, "00 00 00 96 12", 1'296'000'000},
        {30'000, "00 00 03 00 00", 30'000},
        {0, "00 00 00 00 00", 0},
        {9'999'999'999, "99 99 99 99 99", 9'999'999'999},
        {12'345'678'901, "01 89 67 45 23", 2'345'678'901},  // upper digits are lost
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hz);
        const auto bcd = frequency_to_bcd(r.hz);
        EXPECT_EQ(bytes_of(bcd), hex(r.bcd));
        EXPECT_EQ(bcd_to_frequency(bcd), r.decoded);
    }
}

// Decoding does not validate: 0x0F counts as 0 × 10 + 15 = 15. A caller that must refuse such
// bytes has to ask is_bcd first.
TEST(CivBcd, FrequencyDecodingTakesNibblesAtFaceValueAndIsBcdTellsThem) {
    const std::array<std::uint8_t, 5> bad{0x0F, 0, 0, 0, 0};
    EXPECT_EQ(bcd_to_frequency(bad), 15u);
    // An empty input passes, having no bad nibble. The failing rows put a nibble above 9 in the
    // low or the high half, and in the first, a middle and the last byte, so a check that skips a
    // position is caught.
    const std::pair<const char*, bool> rows[] = {
        {"00 40 07 14 00", true}, {"99 99 99 99 99", true}, {"", true},
        {"0F 00 00 00 00", false}, {"00 FE 07 14 00", false}, {"00 40 A7 14 00", false}, {"00 40 07 14 0A", false},
    };
    for (const auto& [bytes, bcd] : rows) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(is_bcd(hex(bytes)), bcd);
    }
}

// Levels put the high pair first, the reverse of frequencies: 128 becomes 01 28.
TEST(CivBcd, LevelsRoundTripAndDecodingIsCapped) {
    struct Row {
        // Wider than the byte the codec takes, so a failure trace prints a number and not a
        // character.
        unsigned level;
        const char* bcd;
    };
    const Row encode[] = {{0, "00 00"}, {5, "00 05"}, {99, "00 99"}, {128, "01 28"}, {200, "02 00"}, {255, "02 55"}};
    for (const auto& r : encode) {
        SCOPED_TRACE(r.level);
        const auto bcd = level_to_bcd(static_cast<std::uint8_t>(r.level));
        EXPECT_EQ(bytes_of(bcd), hex(r.bcd));
        EXPECT_EQ(bcd_to_level(bcd), r.level);
    }

    // Decoding accepts lengths other than two bytes and caps the result at 255: 03 00 is 300 and
    // gives 255, while a lone 99 gives 99. Six FF bytes at face value add up to more than 32 bits
    // can hold, so the cap must also withstand a long input without wrapping to a small level.
    const std::pair<const char*, unsigned> decode[] = {
        {"02 55", 255}, {"03 00", 255}, {"01 28", 128}, {"99", 99},
        {"00 00 02 55", 255}, {"01 00 00", 255}, {"0F", 15}, {"FF FF FF FF FF FF", 255},
    };
    for (const auto& [bcd, level] : decode) {
        SCOPED_TRACE(bcd);
        EXPECT_EQ(bcd_to_level(hex(bcd)), level);
    }
}

// The controller's own address, E0, is supplied by the builder and not by the caller. An absent
// sub-command adds no byte at all, so command 03 without data gives FE FE 94 E0 03 FD, six bytes
// in total.
TEST(CivFrame, BuildsPreambleAddressesCommandSubCommandDataAndEndMark) {
    struct Row {
        std::uint8_t address, command;
        std::optional<std::uint8_t> sub;
        const char* data;
        const char* frame;
    };
    const Row rows[] = {
        {0x94, 0x05, std::nullopt, "00 40 07 14 00", "FE FE 94 E0 05 00 40 07 14 00 FD"},
        {0x94, 0x03, std::nullopt, "", "FE FE 94 E0 03 FD"},
        {0xA4, 0x07, 0xB0, "", "FE FE A4 E0 07 B0 FD"},
        {0x88, 0x14, 0x0A, "02 55", "FE FE 88 E0 14 0A 02 55 FD"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.frame);
        EXPECT_EQ(build_civ_frame(r.address, r.command, r.sub, hex(r.data)), hex(r.frame));
    }
}

// Feeds the reads one by one and runs the scanner after each, as the engines do.
struct ScanResult {
    std::vector<Bytes> accepted;
    Bytes left;
};
// The buffer outlives each read, which lets a frame or a preamble split between two reads be
// joined. The inner loop is needed because one read may complete several frames.
ScanResult scan(const std::vector<Bytes>& reads, std::uint8_t address) {
    ScanResult result;
    Bytes frame;
    for (const auto& read : reads) {
        result.left.insert(result.left.end(), read.begin(), read.end());
        for (;;) {
            const ScanStep step = extract_civ_frame(result.left, address, frame);
            if (step == ScanStep::NeedMore) break;
            // A step that is neither NeedMore nor Accepted is a refused frame: it is not recorded,
            // but the loop goes on to what follows it. The frame is copied because the next step
            // may overwrite it.
            if (step == ScanStep::Accepted) result.accepted.push_back(frame);
        }
    }
    return result;
}

// A frame is accepted when it has at least six bytes, is addressed to E0 or to broadcast 00, and
// comes from the radio's address. Refused frames leave the buffer too. The last preamble before
// the end mark counts: in FE FE E0 94 04 01 FE FE E0 FD the frame restarts at the second preamble,
// is then four bytes long and is dropped.
TEST(CivScanner, CutsAndFiltersFrames) {
    struct Row {
        const char* name;
        std::vector<const char*> reads;
        std::uint8_t address;
        std::vector<const char*> accepted;
        const char* left;
    };
    const Row rows[] = {
        {"leading noise goes with the frame", {"12 34 FE FE E0 94 FB FD"}, 0x94, {"FE FE E0 94 FB FD"}, ""},
        {"echo of our own request", {"FE FE 94 E0 03 FD"}, 0x94, {}, ""},
        {"frame shorter than six bytes", {"FE FE E0 94 FD"}, 0x94, {}, ""},
        {"incomplete frame waits", {"FE FE E0 94 03 00 40"}, 0x94, {}, "FE FE E0 94 03 00 40"},
        {"frame completed by the next read",
         {"FE FE E0 94 03 00 40", "07 14 00 FD"}, 0x94, {"FE FE E0 94 03 00 40 07 14 00 FD"}, ""},
        {"transceive report to broadcast",
         {"FE FE 00 94 00 00 40 07 14 00 FD"}, 0x94, {"FE FE 00 94 00 00 40 07 14 00 FD"}, ""},
        {"another radio's address", {"FE FE E0 A4 FB FD"}, 0x94, {}, ""},
        {"addressed to another controller", {"FE FE E1 94 FB FD"}, 0x94, {}, ""},
        {"several frames in one read, the last one partial",
         {"FE FE E0 94 FB FD FE FE 94 E0 03 FD FE FE E0 94 FA FD FE FE"}, 0x94,
         {"FE FE E0 94 FB FD", "FE FE E0 94 FA FD"}, "FE FE"},
        {"preamble split across reads", {"FE", "FE E0 A2 FB FD"}, 0xA2, {"FE FE E0 A2 FB FD"}, ""},
        {"an extra FE ahead of the preamble", {"FE FE FE E0 94 FB FD"}, 0x94, {"FE FE E0 94 FB FD"}, ""},
        {"a preamble inside a frame starts it again",
         {"FE FE E0 94 04 01 FE FE E0 94 FB FD"}, 0x94, {"FE FE E0 94 FB FD"}, ""},
        {"a frame cut short, then the next one",
         {"FE FE E0 94 04 01", "FE FE E0 94 FA FD"}, 0x94, {"FE FE E0 94 FA FD"}, ""},
        {"a cut frame waits until an end mark comes",
         {"FE FE E0 94 04 01 FE FE E0"}, 0x94, {}, "FE FE E0 94 04 01 FE FE E0"},
        {"a cut frame followed by one too short", {"FE FE E0 94 04 01 FE FE E0 FD"}, 0x94, {}, ""},
        {"the wake-up's preambles ahead of our own echo", {"FE FE FE FE FE FE 94 E0 18 01 FD"}, 0x94, {}, ""},
        {"a lone byte waits", {"FE"}, 0x94, {}, "FE"},
        {"short noise without preamble stays", {"01 02 03"}, 0x94, {}, "01 02 03"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Bytes> reads;
        for (const char* read : r.reads) reads.push_back(hex(read));
        const ScanResult got = scan(reads, r.address);
        std::vector<Bytes> want;
        for (const char* f : r.accepted) want.push_back(hex(f));
        EXPECT_EQ(got.accepted, want);
        EXPECT_EQ(got.left, hex(r.left));
    }
}

// The rows sit on both sides of the limit: 1,024 bytes are left alone and 1,100 are trimmed. With
// the preamble at 500, indexes 0 to 500 go, leaving 1,100 − 501 = 599 bytes that start with its
// second FE. A last byte of noise is kept since it may be the first half of a preamble.
TEST(CivScanner, BoundsABufferThatNeverCompletesAFrame) {
    // n is the total length, head and tail included. Head and tail together must not exceed n, or
    // the resize would cut into the head.
    auto filled = [](std::size_t n, std::uint8_t fill, Bytes head = {}, Bytes tail = {}) {
        Bytes b = std::move(head);
        b.resize(n - tail.size(), fill);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Row {
        const char* name;
        Bytes buffer;
        std::size_t left_size;
        Bytes left_front;
    };
    const Row rows[] = {
        {"1,100 bytes after a preamble lose only the first byte", filled(1100, 0x00, {0xFE, 0xFE}), 1099, {0xFE, 0x00}},
        {"1,100 bytes with a preamble at 500 lose everything to its first FE",
         filled(1100, 0x00, filled(502, 0x11, {}, {0xFE, 0xFE})), 599, {0xFE, 0x00}},
        {"1,024 bytes after a preamble are kept", filled(1024, 0x00, {0xFE, 0xFE}), 1024, {0xFE, 0xFE}},
        {"noise without preamble keeps only its last byte", filled(2000, 0x55, {}, {0xFE}), 1, {0xFE}},
        {"1,024 bytes of noise are kept", filled(1024, 0x55), 1024, {0x55}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes buffer = r.buffer;
        Bytes frame;
        EXPECT_EQ(extract_civ_frame(buffer, 0x94, frame), ScanStep::NeedMore);
        // Stops the test on a wrong size, because the comparison below reads as many bytes as
        // left_front has without checking the buffer's end.
        ASSERT_EQ(buffer.size(), r.left_size);
        EXPECT_TRUE(std::equal(r.left_front.begin(), r.left_front.end(), buffer.begin()));
    }
}

// Reads full of preambles and never an end mark, scanned as an engine does
// after each read: the buffer stays small, and a frame whose preamble came
// before the trim is still taken once its end arrives.
TEST(CivScanner, PreamblesWithoutAnEndMarkDoNotPileUp) {
    const auto drain = [](Bytes& buffer, std::vector<Bytes>& frames) {
        Bytes frame;
        for (ScanStep step; (step = extract_civ_frame(buffer, 0x94, frame)) != ScanStep::NeedMore;)
            if (step == ScanStep::Accepted) frames.push_back(frame);
    };
    Bytes buffer;
    std::vector<Bytes> frames;
    std::size_t largest = 0;
    for (int read = 0; read < 50; ++read) {
        // 341 groups of three make 1,023 bytes a read, so the 50 reads bring 51,150 bytes in all.
        for (int i = 0; i < 1023 / 3; ++i) buffer.insert(buffer.end(), {0xFE, 0xFE, 0x01});
        drain(buffer, frames);
        largest = std::max(largest, buffer.size());
    }
    EXPECT_LE(largest, 2048u);
    EXPECT_TRUE(frames.empty());

    // 1,100 bytes with a preamble at 0 and another at 1,000: the frame begun
    // at 1,000 ends in the next read and is taken.
    buffer.assign(1100, 0x00);
    buffer[0] = buffer[1] = buffer[1000] = buffer[1001] = 0xFE;
    buffer[1002] = 0xE0;
    buffer[1003] = 0x94;
    drain(buffer, frames);
    EXPECT_LE(buffer.size(), 1024u);
    buffer.push_back(0xFD);
    drain(buffer, frames);
    ASSERT_EQ(frames.size(), 1u);
    // The frame runs from index 1,000 to 1,099, which is 100 bytes, plus the end mark: 101. A
    // larger size would mean that it was started at the preamble at 0.
    EXPECT_EQ(frames[0].size(), 101u);
    EXPECT_EQ(frames[0][3], 0x94);
}

// The trim leaves one noise byte ahead of the new frame. It has to go away with that frame, hence
// the empty buffer at the end.
TEST(CivScanner, FrameAfterTrimmedNoiseIsStillFound) {
    Bytes buffer(1500, 0x55);
    Bytes frame;
    EXPECT_EQ(extract_civ_frame(buffer, 0x94, frame), ScanStep::NeedMore);
    for (std::uint8_t b : hex("FE FE E0 94 FB FD")) buffer.push_back(b);
    EXPECT_EQ(extract_civ_frame(buffer, 0x94, frame), ScanStep::Accepted);
    EXPECT_EQ(frame, hex("FE FE E0 94 FB FD"));
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace quorvan
