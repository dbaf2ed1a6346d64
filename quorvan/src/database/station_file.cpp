#include "database/station_file.hpp"

#include <filesystem>

#include "database/memories.hpp"

namespace quorvan {

namespace {

// Page 1 rewritten with the version it already holds, then rolled back: the
// write goes as far as a save would (lock, journal) and changes nothing.
std::optional<DbError> try_write(DbConnection& db) {
    std::int64_t version = 0;
    {
        auto read = db.prepare("PRAGMA user_version");
        if (!read) return read.error();
        if (read->step() == StepResult::Error) return read->last_error();
        version = read->column_int64(0).value_or(0);
    }
    auto tx = DbTransaction::begin(db);
    if (!tx) return tx.error();
    return db.execute("PRAGMA user_version = " + std::to_string(version));
}

}  // namespace

std::optional<StationFileProblem> check_station_file() {
    auto db = open_database();
    if (!db) {
        // Nothing there to read: the file could not be created.
        std::error_code ec;
        const bool present = std::filesystem::symlink_status(kDatabaseFileName, ec).type() !=
                             std::filesystem::file_type::not_found;
        return StationFileProblem{present ? StationFileFault::Unreadable : StationFileFault::Unwritable,
                                  db.error().message};
    }
    if (auto err = db->execute("SELECT COUNT(*) FROM sqlite_master"))
        return StationFileProblem{StationFileFault::Unreadable, err->message};
    if (auto err = try_write(*db)) return StationFileProblem{StationFileFault::Unwritable, err->message};
    return std::nullopt;
}

}  // namespace quorvan
