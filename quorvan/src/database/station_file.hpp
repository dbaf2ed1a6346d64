#pragma once
// Whether "memories.db" can be read and written, found out at start without
// changing a byte of it.
#include <optional>
#include <string>

namespace quorvan {

enum class StationFileFault { Unreadable, Unwritable };

struct StationFileProblem {
    StationFileFault fault = StationFileFault::Unreadable;
    std::string message;  // the database's own text, with its code
    bool operator==(const StationFileProblem&) const = default;
};

// None when the file reads and takes a write. The write is rolled back.
std::optional<StationFileProblem> check_station_file();

}  // namespace quorvan
