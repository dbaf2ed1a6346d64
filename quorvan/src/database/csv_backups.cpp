/*
 * Exports the settings, memories and eibi tables to CSV files and loads them back. An export first
 * refuses a target that is the database itself, then passes its rows through write_backup to a
 * BackupWriter, which puts the new file in place only at finish(). An import reads and checks the
 * whole file before it changes a table; memories and eibi share replace_table, while settings go
 * to write_settings_rows. The first failure stops the work and is returned as a text, and nullopt
 * means success.
 */
#include "database/csv_backups.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "database/csv.hpp"
#include "database/eibi_search.hpp"
#include "database/memories.hpp"
#include "database/settings_store.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace quorvan {

namespace {

// The headers are written on export only; an import skips the first record whatever it holds.
// Their column order is the one the convert functions index by.
constexpr const char* kSettingsHeader = "key;value";
constexpr const char* kMemoriesHeader = "category;name;frequency;mode;is_data;filter;preamp";
constexpr const char* kEibiHeader = "frequency;station;time;language;target";

constexpr const char* kSelectEibi = "SELECT frequency, station, time, language, target FROM eibi";

// Writes a sibling of the target and renames it over the target after the
// last row: a failed export leaves the previous backup as it was.
class BackupWriter {
public:
    BackupWriter() = default;
    // The writer owns a descriptor and a part file; a copy would close and remove them a second
    // time.
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;
    // Leaving without a successful finish() closes the descriptor and removes the part file.
    ~BackupWriter() { abandon(); }

    // Call once, before write() and finish(). On failure the target is untouched.
    CsvFailure open(const std::string& path) {
        if (path.empty()) return platform::os_error_text(ENOENT);
        target_ = path;
        struct stat st {};
        // stat follows links, so `st` describes the file behind a link, not the link.
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && S_ISREG(st.st_mode)) {
            // Through a link, the file it names is the backup.
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                target_ = real;
                std::free(real);
            }
            // A rename needs write permission on the directory only, so without this test a
            // read-only backup would be replaced.
            if (::access(target_.c_str(), W_OK) != 0) return platform::last_os_error_text();
        }
        // In the target's own directory, so the rename stays within one file system; the process
        // id keeps two running programs apart.
        temp_ = target_ + ".part-" + std::to_string(::getpid());
        for (int attempt = 0; fd_ < 0; ++attempt) {
            // O_EXCL makes the open fail on an existing name instead of writing into a file this
            // writer did not create.
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) break;
            // Saved at once, because the unlink below may change errno.
            const int err = errno;
            // A crashed run of this process id left its part behind.
            if (err == EEXIST && attempt == 0 && ::unlink(temp_.c_str()) == 0) continue;
            // With the name cleared, the destructor does not unlink a file that belongs to
            // something else.
            temp_.clear();
            return platform::os_error_text(err);
        }
        // The new file got its mode from the umask; this carries over the permissions of the
        // backup it will replace.
        if (exists && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
        return std::nullopt;
    }

    // Gathers rows and writes them out once 65536 bytes are waiting, so most rows cost no system
    // call. An error can therefore concern earlier rows.
    CsvFailure write(std::string_view bytes) {
        buffer_ += bytes;
        return buffer_.size() >= (1u << 16) ? flush() : std::nullopt;
    }

    // The order matters: the data is flushed and synced before the rename, so the target name does
    // not come to stand for contents not yet on disk. A failure at any step leaves temp_ set, and
    // the destructor then removes the part file.
    CsvFailure finish() {
        if (auto err = flush()) return err;
        if (::fsync(fd_) != 0) return platform::last_os_error_text();
        // Given up before the close, so a failed close is not followed by a second one on a number
        // that may have been reused.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return platform::last_os_error_text();
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return platform::last_os_error_text();
        // The part file now bears the target's name, so there is nothing left to remove.
        temp_.clear();
        return std::nullopt;
    }

private:
    CsvFailure flush() {
        std::string_view rest = buffer_;
        // write() may take fewer bytes than offered; the loop goes on with the remainder and
        // repeats a call that a signal interrupted.
        while (!rest.empty()) {
            const ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return platform::last_os_error_text();
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        buffer_.clear();
        return std::nullopt;
    }

    void abandon() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

    int fd_ = -1;
    std::string target_, temp_, buffer_;
};

// Joins fields as they are, so free text must already have gone through escape_csv_field. The
// fields 7100 and x give "7100;x" and a line feed. The views may point at temporaries of the
// calling expression, since they are copied before it ends.
std::string record(std::initializer_list<std::string_view> written) {
    std::string line;
    bool first = true;
    for (const auto field : written) {
        if (!std::exchange(first, false)) line += ';';
        line += field;
    }
    line += '\n';
    return line;
}

// The rename in BackupWriter would otherwise put a CSV file in the place of the live database.
CsvFailure refuse_station_target(const std::string& path) {
    if (!is_station_database_path(path)) return std::nullopt;
    return "the target is the station's database " + std::string(kDatabaseFileName) + " or its journal";
}

// Exports the rows `each` hands over, after the header, once `path` may be written.
CsvFailure write_backup(const std::string& path, const char* header,
                        const std::function<CsvFailure(BackupWriter&)>& each) {
    // Each early return below destroys `out`, which discards the part file.
    BackupWriter out;
    if (auto err = out.open(path)) return err;
    if (auto err = out.write(std::string(header) + "\n")) return err;
    if (auto err = each(out)) return err;
    return out.finish();
}

// The file's data records, the header skipped; `error` when it cannot be read.
CsvFailure read_data_records(const std::string& path, std::vector<CsvRecord>& data) {
    std::string text;
    if (auto err = read_backup_text(path, text)) return err;
    CsvRecords parsed = read_csv_records(text);
    if (parsed.error) return parsed.error;
    data.clear();
    // Starts at 1 to pass over the header. A file with a header alone gives an empty list and no
    // error.
    for (std::size_t i = 1; i < parsed.records.size(); ++i)
        if (!parsed.records[i].blank) data.push_back(std::move(parsed.records[i]));
    return std::nullopt;
}

// Only a minimum is asked for; extra fields are ignored.
CsvFailure too_few_fields(const CsvRecord& r, std::size_t needed) {
    if (r.fields.size() >= needed) return std::nullopt;
    return csv_line_error(r.line, std::to_string(r.fields.size()) + " field(s), " + std::to_string(needed) +
                                      " needed");
}

CsvFailure bad_field(const CsvRecord& r, const char* column, std::string_view value) {
    return csv_line_error(r.line, std::string(column) + " \"" + std::string(value) + "\" is not valid");
}

// "[+]digits" within the database's signed 64-bit integers.
std::optional<std::int64_t> csv_frequency(std::string_view text) {
    const auto v = platform::parse_unsigned_decimal<std::uint64_t>(text, platform::LeadingPlus::Allowed);
    // 9223372036854775807 is the largest value accepted; one more would turn negative in the cast.
    if (!v || *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

// For is_data, whose max is 1, "2" parses but is refused here.
std::optional<std::int32_t> csv_small(std::string_view text, std::uint8_t max) {
    const auto v = platform::parse_unsigned_decimal<std::uint8_t>(text, platform::LeadingPlus::Allowed);
    if (!v || *v > max) return std::nullopt;
    return *v;
}

// The mode in the upper case load_memories reads.
std::optional<std::string> csv_mode(std::string_view text) {
    for (const OperatingMode m :
         {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw, OperatingMode::Fm})
        if (platform::equals_ignoring_ascii_case(text, operating_mode_text(m))) return operating_mode_text(m);
    return std::nullopt;
}

// The defaults of is_data, filter and preamp stand when a record is too short to carry those
// columns.
struct MemoryLine {
    std::string category, name, mode;
    std::int64_t frequency = 0;
    std::int32_t is_data = 0, filter = 1, preamp = 0;
};

struct EibiLine {
    std::int64_t frequency = 0;
    std::string station, time, language, target;
};

// The first four columns are required and the last three optional. A record of five fields sets
// is_data and keeps filter 1 and preamp 0.
CsvFailure convert(const CsvRecord& r, MemoryLine& m) {
    if (auto err = too_few_fields(r, 4)) return err;
    const auto& f = r.fields;
    m.category = f[0];
    m.name = f[1];
    const auto frequency = csv_frequency(f[2]);
    if (!frequency) return bad_field(r, "frequency", f[2]);
    m.frequency = *frequency;
    auto mode = csv_mode(f[3]);
    if (!mode) return bad_field(r, "mode", f[3]);
    m.mode = std::move(*mode);
    // `into` refers to a member of `m`, so the loop below stores straight into the result.
    struct Small {
        std::size_t index;
        const char* column;
        std::uint8_t max;
        std::int32_t& into;
    };
    for (const Small s : {Small{4, "is_data", 1, m.is_data}, Small{5, "filter", 255, m.filter},
                          Small{6, "preamp", 255, m.preamp}}) {
        // The table is in index order, so once one column is missing the later ones are too.
        if (s.index >= f.size()) break;
        const auto v = csv_small(f[s.index], s.max);
        if (!v) return bad_field(r, s.column, f[s.index]);
        s.into = *v;
    }
    return std::nullopt;
}

CsvFailure convert(const CsvRecord& r, EibiLine& e) {
    if (auto err = too_few_fields(r, 5)) return err;
    const auto& f = r.fields;
    const auto frequency = csv_frequency(f[0]);
    if (!frequency) return bad_field(r, "frequency", f[0]);
    // Only the frequency is checked; the other columns are taken as text, empty ones included.
    e = {*frequency, f[1], f[2], f[3], f[4]};
    return std::nullopt;
}

// The numbers are the placeholders of the insert statement, counted from 1, and must follow its
// column order.
std::optional<DbError> bind(DbStatement& s, const MemoryLine& m) {
    if (auto err = s.bind_text(1, m.category)) return err;
    if (auto err = s.bind_text(2, m.name)) return err;
    if (auto err = s.bind_int64(3, m.frequency)) return err;
    if (auto err = s.bind_text(4, m.mode)) return err;
    if (auto err = s.bind_int32(5, m.is_data)) return err;
    if (auto err = s.bind_int32(6, m.filter)) return err;
    return s.bind_int32(7, m.preamp);
}

std::optional<DbError> bind(DbStatement& s, const EibiLine& e) {
    if (auto err = s.bind_int64(1, e.frequency)) return err;
    if (auto err = s.bind_text(2, e.station)) return err;
    if (auto err = s.bind_text(3, e.time)) return err;
    if (auto err = s.bind_text(4, e.language)) return err;
    return s.bind_text(5, e.target);
}

// Every data line converted first; then the table replaced in one
// transaction, rolled back on the first failure.
template <class Line>
CsvFailure replace_table(const std::string& path, const char* delete_sql, const char* insert_sql) {
    std::vector<CsvRecord> data;
    if (auto err = read_data_records(path, data)) return err;
    // One line for each record, so both lists share an index and an error can name the record's
    // physical line.
    std::vector<Line> lines(data.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        if (auto err = convert(data[i], lines[i])) return err;

    auto db = open_database();
    if (!db) return db.error().message;
    auto tx = DbTransaction::begin(*db);
    if (!tx) return tx.error().message;
    if (auto err = db->execute(delete_sql)) return err->message;
    {
        // The enclosing block ends the statement's life before the transaction is committed.
        auto insert = db->prepare(insert_sql);
        if (!insert) return insert.error().message;
        for (const Line& line : lines) {
            if (auto err = bind(*insert, line)) return err->message;
            if (insert->step() == StepResult::Error) return insert->last_error().message;
            // SQLite refuses new bindings on a stepped statement until it is reset.
            insert->reset();
        }
    }
    if (auto err = tx->commit()) return err->message;
    return std::nullopt;
}

}  // namespace

// Compares in two ways: by resolved name, which also works for files that do not exist yet, and by
// device and inode, which finds the same file under another name such as a hard link. Relative
// paths are taken from the current directory.
bool is_station_database_path(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the remainder, so a new
    // file in a linked directory still compares correctly.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const bool target_named = !ec;
    struct stat ts {};
    const bool target_exists = ::stat(path.c_str(), &ts) == 0;
    // SQLite keeps its write-ahead log and shared memory beside the database under these suffixes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string db = std::string(kDatabaseFileName) + suffix;
        std::error_code dec;
        const fs::path db_path = fs::weakly_canonical(fs::absolute(db, dec), dec);
        if (target_named && !dec && db_path == target) return true;
        struct stat ds {};
        if (target_exists && ::stat(db.c_str(), &ds) == 0 && ds.st_dev == ts.st_dev && ds.st_ino == ts.st_ino)
            return true;
    }
    return false;
}

// On failure `text` may hold part of the file or contents that were refused, so use it only after
// nullopt.
CsvFailure read_backup_text(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::last_os_error_text();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because close() may change errno.
            const int err = errno;
            ::close(fd);
            return platform::os_error_text(err);
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Imported as it stands, an empty file would wipe the table.
    if (text.empty()) return std::string("the file is empty");
    if (!platform::is_valid_utf8(text)) return std::string("stream did not contain valid UTF-8");
    return std::nullopt;
}

CsvFailure export_settings_file(const std::string& path) {
    if (auto err = refuse_station_target(path)) return err;
    // Read in full before the writer opens, so a database error creates no file.
    auto rows = read_settings_rows();
    if (!rows) return rows.error().message;
    return write_backup(path, kSettingsHeader, [&](BackupWriter& out) -> CsvFailure {
        for (const auto& [key, value] : *rows)
            if (auto err = out.write(record({escape_csv_field(key), escape_csv_field(value)}))) return err;
        return std::nullopt;
    });
}

CsvFailure import_settings_file(const std::string& path) {
    std::vector<CsvRecord> data;
    if (auto err = read_data_records(path, data)) return err;
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(data.size());
    // Checks every record before the one call that stores them; a short record leaves the settings
    // as they were.
    for (auto& r : data) {
        if (auto err = too_few_fields(r, 2)) return err;
        rows.emplace_back(std::move(r.fields[0]), std::move(r.fields[1]));
    }
    return write_settings_rows(rows);
}

CsvFailure export_memories_file(const std::string& path) {
    if (auto err = refuse_station_target(path)) return err;
    // Collected first, so the statement and the database are released before the file is written.
    MemoryList memories;
    {
        auto db = open_database();
        if (!db) return db.error().message;
        auto stmt = db->prepare(kSelectMemoriesSql);
        if (!stmt) return stmt.error().message;
        for (StepResult r; (r = stmt->step()) != StepResult::Done;) {
            if (r == StepResult::Error) return stmt->last_error().message;
            // A row that memory_from_row cannot convert is left out of the backup without an
            // error.
            if (auto m = memory_from_row(*stmt)) memories.push_back(std::move(*m));
        }
    }
    return write_backup(path, kMemoriesHeader, [&](BackupWriter& out) -> CsvFailure {
        for (const MemoryEntry& m : memories) {
            // Numbers, the mode and the flag go in without escaping; the category and name are
            // free text and need it.
            const std::string line =
                record({escape_csv_field(m.category), escape_csv_field(m.name), std::to_string(m.frequency),
                        operating_mode_text(m.mode), m.is_data ? "1" : "0", std::to_string(m.filter),
                        std::to_string(m.preamp)});
            if (auto err = out.write(line)) return err;
        }
        return std::nullopt;
    });
}

CsvFailure import_memories_file(const std::string& path) {
    return replace_table<MemoryLine>(path, "DELETE FROM memories", kInsertMemorySql);
}

CsvFailure export_eibi_file(const std::string& path) {
    if (auto err = refuse_station_target(path)) return err;
    auto db = open_database();
    if (!db) return db.error().message;
    auto stmt = db->prepare(kSelectEibi);
    if (!stmt) return stmt.error().message;
    return write_backup(path, kEibiHeader, [&](BackupWriter& out) -> CsvFailure {
        // Rows go from the open statement to the writer without being collected. A database error
        // midway fails the export, and the part file with the rows so far is discarded.
        for (StepResult r; (r = stmt->step()) != StepResult::Done;) {
            if (r == StepResult::Error) return stmt->last_error().message;
            const auto s = eibi_station_from_row(*stmt);
            if (!s) continue;  // not a row of the schedule's shape
            const std::string line =
                record({std::to_string(s->frequency), escape_csv_field(s->station), escape_csv_field(s->time),
                        escape_csv_field(s->language), escape_csv_field(s->target)});
            if (auto err = out.write(line)) return err;
        }
        return std::nullopt;
    });
}

CsvFailure import_eibi_file(const std::string& path) {
    return replace_table<EibiLine>(path, "DELETE FROM eibi", kInsertEibiSql);
}

}  // namespace quorvan
