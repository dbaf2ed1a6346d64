#include "comm/civ_codec.hpp"

#include <algorithm>

#include "comm/civ_frame.hpp"
#include "comm/radio_types.hpp"

namespace quorvan {

namespace {
constexpr std::size_t kMinFrameLength = 6;
// Past this many bytes without progress the buffer is trimmed, so noise or a
// wrong baud rate cannot grow it for ever.
constexpr std::size_t kScanLimit = 1024;
}  // namespace

std::array<std::uint8_t, 5> frequency_to_bcd(std::uint64_t hz) {
    std::array<std::uint8_t, 5> out{};
    for (auto& b : out) {
        const auto low = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        const auto high = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        b = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

std::uint64_t bcd_to_frequency(std::span<const std::uint8_t, 5> bytes) {
    std::uint64_t hz = 0;
    for (std::size_t k = bytes.size(); k-- > 0;) {
        hz = hz * 10 + (bytes[k] >> 4);
        hz = hz * 10 + (bytes[k] & 0x0F);
    }
    return hz;
}

bool is_bcd(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; });
}

std::array<std::uint8_t, 2> level_to_bcd(std::uint8_t level) {
    const auto tens = static_cast<std::uint8_t>(level / 10 % 10);
    const auto units = static_cast<std::uint8_t>(level % 10);
    return {static_cast<std::uint8_t>(level / 100), static_cast<std::uint8_t>(tens << 4 | units)};
}

std::uint8_t bcd_to_level(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) {
        sum = sum * 100 + (b >> 4) * 10u + (b & 0x0Fu);
        // Every later byte only adds, so the cap is already reached.
        if (sum > 255) return 255;
    }
    return static_cast<std::uint8_t>(sum);
}

std::vector<std::uint8_t> build_civ_frame(std::uint8_t address, std::uint8_t command,
                                          std::optional<std::uint8_t> sub_command,
                                          std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame(6 + (sub_command ? 1 : 0) + data.size());
    auto out = frame.begin();
    *out++ = kCivPreamble;
    *out++ = kCivPreamble;
    *out++ = address;
    *out++ = kControllerAddress;
    *out++ = command;
    if (sub_command) *out++ = *sub_command;
    out = std::copy(data.begin(), data.end(), out);
    *out = kCivEnd;
    return frame;
}

bool cut_civ_frame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& frame) {
    if (buffer.size() < 2) return false;

    const std::uint8_t pair[] = {kCivPreamble, kCivPreamble};
    const auto start = std::search(buffer.begin(), buffer.end(), std::begin(pair), std::end(pair));
    if (start == buffer.end()) {
        // The last byte may be the first half of a preamble still on its way.
        if (buffer.size() > kScanLimit) buffer.erase(buffer.begin(), buffer.end() - 1);
        return false;
    }

    const auto end = std::find(start, buffer.end(), kCivEnd);
    if (end == buffer.end()) {
        if (buffer.size() > kScanLimit) {
            buffer.erase(buffer.begin(), start + 1);
            // A line full of preambles and no end mark would otherwise pile up
            // a byte short of each read. Nothing before the last preamble can
            // join a frame (once its end mark comes, the frame starts at the
            // preamble nearest to it), so it goes at once.
            if (buffer.size() > kScanLimit) {
                const auto last = std::find_end(buffer.begin(), buffer.end(), std::begin(pair), std::end(pair));
                if (last != buffer.end()) buffer.erase(buffer.begin(), last);
            }
        }
        return false;
    }

    // A preamble inside the frame starts it again: what lies before it is the
    // rest of a frame cut short, dropped like any bytes before a preamble.
    const auto last = std::find_end(start, end, std::begin(pair), std::end(pair));
    frame.assign(last, end + 1);
    buffer.erase(buffer.begin(), end + 1);
    return true;
}

ScanStep extract_civ_frame(std::vector<std::uint8_t>& buffer, std::uint8_t civ_address,
                           std::vector<std::uint8_t>& frame) {
    if (!cut_civ_frame(buffer, frame)) return ScanStep::NeedMore;
    const bool accepted = frame.size() >= kMinFrameLength &&
                          (frame[2] == kControllerAddress || frame[2] == kBroadcastAddress) &&
                          frame[3] == civ_address;
    return accepted ? ScanStep::Accepted : ScanStep::Ignored;
}

}  // namespace quorvan
