#pragma once
// Every parser of outside bytes as a function over bytes: the fuzz targets and
// the corpus replay test drive the same code the programs run. Each aborts
// with a message when an invariant breaks.
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvan::fuzz {

using Bytes = std::span<const std::uint8_t>;

// Reads from the radio, cut as the input says, scanned and parsed as a link does.
void civ_stream(Bytes input);
// Outside CAT software's bytes and the radio's reports interleaved, as a virtual port meets them.
void virtual_port(Bytes input);
// "languages.json" as read at start-up.
void language_file(Bytes input);
// A directory listing searched for a newer installer.
void update_listing(Bytes input);
// A backup file read as records; and records made of the input's bytes,
// written in the dialect, read back whole.
void csv_records(Bytes input);
// A downloaded EiBi schedule, line by line.
void eibi_schedule(Bytes input);

struct Entry {
    std::string_view name;
    void (*run)(Bytes);
};
inline constexpr Entry kEntries[] = {
    {"civ_stream", civ_stream},
    {"virtual_port", virtual_port},
    {"language_file", language_file},
    {"update_listing", update_listing},
    {"csv_records", csv_records},
    {"eibi_schedule", eibi_schedule},
};

}  // namespace quorvan::fuzz
