/*
 * Feeds arbitrary bytes to the program's parsers and aborts when a stated property fails. The two
 * radio entries cut the input into reads, append them to buffers that live across reads, and step
 * an invented clock by 5 ms per read, so frames split between reads are exercised without real
 * time. The remaining entries view the whole input as text and parse it in one go, and the CSV one
 * also writes records out and reads them back. Buffers and parser state are locals, created anew
 * per call.
 */
#include "entries.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/civ_codec.hpp"
#include "comm/engine_state.hpp"
#include "comm/radio_types.hpp"
#include "comm/reply_parser.hpp"
#include "comm/virtual_com.hpp"
#include "database/csv.hpp"
#include "database/eibi_download.hpp"
#include "gui/app/language.hpp"
#include "main/update_check.hpp"

namespace quorvan::fuzz {
namespace {

constexpr std::size_t kReadSize = 1024;  // what one port read appends at most
// 2048 bytes: a 1024-byte remainder plus one full read. It also caps a proxy reply and how far a
// finished sweep may run past kScopeSweepSize.
constexpr std::size_t kBufferBound = 1024 + kReadSize;
// A scan may leave up to 1024 bytes from the last preamble plus a read, then
// the first FE of that preamble gone and the next read: the scan after it
// trims them.
constexpr std::size_t kScanBufferBound = 2 * 1024 + kReadSize;

// Unlike assert, this stays active in builds that define NDEBUG, and the abort is what a fuzzer
// records as a crash.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Splits the input into reads: a length byte, then that many bytes (0 means a
// whole read of kReadSize), so the fuzzer controls where reads are cut.
template <typename F>
void for_each_read(Bytes input, F&& f) {
    std::size_t i = 0;
    while (i < input.size()) {
        // For input 02 AA BB 00 CC, the 02 gives the read AA BB, then the 00 asks for 1024 bytes
        // and gets the one left, CC.
        std::size_t n = input[i++];
        if (n == 0) n = kReadSize;
        // A length byte at the very end leaves nothing to take, so f gets an empty read.
        n = std::min(n, input.size() - i);
        f(input.subspan(i, n));
        i += n;
    }
}

// Scans `buffer` as a link does and hands each accepted frame on.
template <typename F>
void scan(std::vector<std::uint8_t>& buffer, std::uint8_t address, F&& on_frame) {
    std::vector<std::uint8_t> frame;
    for (;;) {
        const std::size_t before = buffer.size();
        const ScanStep step = extract_civ_frame(buffer, address, frame);
        if (step == ScanStep::Accepted) {
            // Six bytes is the shortest frame: two FE, two addresses, a command byte and FD.
            check(frame.size() >= 6 && frame.front() == 0xFE && frame.back() == 0xFD, "accepted frame shape");
            on_frame(frame);
        }
        if (step == ScanStep::NeedMore) break;
        // Any step but NeedMore has to shrink the buffer; that is what guarantees this loop ends.
        check(buffer.size() < before, "a scan step that removes nothing");
    }
    check(buffer.size() <= kScanBufferBound, "receive buffer bound");
}

}  // namespace

void civ_stream(Bytes input) {
    EngineState state;
    std::vector<std::uint8_t> buffer;
    platform::SteadyTime now{};
    for_each_read(input, [&](Bytes read) {
        buffer.insert(buffer.end(), read.begin(), read.end());
        now += std::chrono::milliseconds(5);
        // The address is passed by value, so a change to state.civ_address while frames are parsed
        // would count from the next read on.
        scan(buffer, state.civ_address, [&](const std::vector<std::uint8_t>& frame) {
            const auto ev = parse_reply(frame, state, now);
            // A sweep still being assembled must be shorter than a full one after every frame,
            // whether or not that frame produced an event.
            check(state.wave.size() < kScopeSweepSize, "sweep assembly reset");
            if (ev && ev->tag == RadioEvent::Tag::ScopeWave)
                check(ev->wave.size() >= kScopeSweepSize && ev->wave.size() < kScopeSweepSize + kBufferBound,
                      "sweep size");
        });
    });
}

void virtual_port(Bytes input) {
    // Even reads come from the outside software, odd ones from the radio.
    EngineState state;
    // Radio frames update this cache and the software's requests are answered with it, so the
    // order of reads decides what an answer can draw on.
    ProxyCache cache;
    std::vector<std::uint8_t> from_software, from_radio;
    platform::SteadyTime now{};
    bool software = true;
    for_each_read(input, [&](Bytes read) {
        now += std::chrono::milliseconds(5);
        if (software) {
            from_software.insert(from_software.end(), read.begin(), read.end());
            for (const ProxyAnswer& a : answer_proxy_buffer(from_software, state.civ_address, cache)) {
                check(a.reply.size() <= kBufferBound, "answer size");
                check(a.commands.size() <= 4, "commands of one frame");
            }
            // The software's side is held to 2048 bytes, tighter than the 3072 that scan allows
            // the radio's side.
            check(from_software.size() <= kBufferBound, "port buffer bound");
        } else {
            from_radio.insert(from_radio.end(), read.begin(), read.end());
            scan(from_radio, state.civ_address, [&](const std::vector<std::uint8_t>& frame) {
                if (auto ev = parse_reply(frame, state, now)) apply_proxy_event(cache, *ev);
            });
        }
        software = !software;
    });
}

void language_file(Bytes input) {
    // A view of the input in place: it may hold zero bytes and has no terminator.
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const LanguageLoad load = parse_language_text(text);
    // Fails when both are present and also when both are missing, so a failed load must say why.
    check(load.config.has_value() != !load.error.empty(), "a configuration or an error, not both");
    if (load.config) {
        // Every lookup answers, found or not.
        for (const auto& [code, table] : load.config->translations)
            for (const auto& [key, value] : table) check(tr(*load.config, key.c_str()) != nullptr, "lookup");
    }
}

void update_listing(Bytes input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const InstallerVersion current{1, 0, 0};
    if (const auto offer = find_newer_installer(text, current)) {
        check(offer->version > current, "an offer newer than the running version");
        // The name must match one built from the parsed version, so no other text from the listing
        // can end up in it.
        check(offer->file_name == installer_file_name(offer->version), "file name rebuilt from the numbers");
    }
}

void csv_records(Bytes input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const CsvRecords read = read_csv_records(text);
    for (const CsvRecord& r : read.records) check(!r.fields.empty(), "a record has a field");
    (void)split_csv_line(text.substr(0, text.find('\n')));

    // 0x00 ends a field, 0x01 a record: whatever the fields hold, the
    // written file reads back as the same records.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    // Starting from one record with one empty field, the bytes a 00 b 01 c become {a, b} and {c}.
    // Empty input still tests a record holding a single empty field.
    for (char c : text) {
        if (c == '\x01') records.emplace_back(1);
        else if (c == '\x00') records.back().emplace_back();
        else records.back().back() += c;
    }
    std::string file;
    for (const auto& fields : records) {
        // The separator goes before every field but the first, and fields are escaped because they
        // may themselves hold semicolons, quotes or line breaks.
        for (std::size_t i = 0; i < fields.size(); ++i) file += (i ? ";" : "") + escape_csv_field(fields[i]);
        file += '\n';
    }
    const CsvRecords back = read_csv_records(file);
    check(!back.error, "a written file is well formed");
    check(back.records.size() == records.size(), "as many records as written");
    for (std::size_t i = 0; i < records.size() && i < back.records.size(); ++i)
        check(back.records[i].fields == records[i], "a record reads back whole");
}

void eibi_schedule(Bytes input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const auto lines = parse_eibi_schedule(text);
    // The extra one is for a last line without a newline.
    check(lines.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, "a station per line at most");
    for (const EibiLine& l : lines) {
        // The comparison is unsigned, so a value that would turn negative as a signed 64-bit
        // integer fails.
        check(l.frequency <= static_cast<std::uint64_t>(INT64_MAX), "a frequency the table can hold");
        check(l.station.size() + l.time.size() + l.language.size() + l.target.size() <= text.size() * 3,
              "fields no larger than their line");
    }
}

}  // namespace quorvan::fuzz
