#pragma once
// CI-V frame layout, BCD forms and the frame scanner.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvan {

std::array<std::uint8_t, 5> frequency_to_bcd(std::uint64_t hz);
std::array<std::uint8_t, 2> level_to_bcd(std::uint8_t level);
std::uint8_t bcd_to_level(std::span<const std::uint8_t> bytes);
// Nibbles above 9 count at face value; check with is_bcd where they must be refused.
std::uint64_t bcd_to_frequency(std::span<const std::uint8_t, 5> bytes);
// Every nibble is a decimal digit.
bool is_bcd(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> build_civ_frame(std::uint8_t address, std::uint8_t command,
                                          std::optional<std::uint8_t> sub_command,
                                          std::span<const std::uint8_t> data = {});

enum class ScanStep {
    Accepted,   // a frame from the radio is in `frame`
    Ignored,    // a frame was removed but is not for us
    NeedMore,   // nothing more to take until the next read
};
// Cuts the next complete frame, whoever sent it, out of the front of `buffer`
// into `frame`; false when none is complete yet. A frame runs from the last
// preamble before its end mark; bytes that can never join a frame are bounded.
bool cut_civ_frame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& frame);
// Removes at most one frame from the front of `buffer` and says whether it
// came from the radio at `civ_address` for us.
ScanStep extract_civ_frame(std::vector<std::uint8_t>& buffer, std::uint8_t civ_address,
                           std::vector<std::uint8_t>& frame);

}  // namespace quorvan
