#pragma once
// "memories.db": the station's one database file, its schema and the
// frequency memories.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/radio_types.hpp"
#include "database/sqlite_db.hpp"

namespace quorvan {

// The statements every writer and reader of the two tables shares; the
// memories in the order the lists and the backups show them.
inline constexpr const char* kInsertMemorySql =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
inline constexpr const char* kSelectMemoriesSql =
    "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories "
    "ORDER BY category ASC, frequency ASC";
inline constexpr const char* kInsertEibiSql =
    "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)";

inline constexpr const char* kDatabaseFileName = "memories.db";

struct MemoryEntry {
    std::int32_t id = 0;
    std::string category;
    std::string name;
    std::uint64_t frequency = 0;  // Hz
    OperatingMode mode = OperatingMode::Am;
    bool is_data = false;
    std::uint8_t filter = 1;
    std::uint8_t preamp = 0;
    bool operator==(const MemoryEntry&) const = default;
};

using MemoryList = std::vector<MemoryEntry>;

// One default memory as inserted: numbers are held and bound as 32-bit.
struct DefaultMemory {
    const char* category;
    const char* name;
    std::int32_t frequency;
    const char* mode;
    std::int32_t is_data;
    std::int32_t filter;
    std::int32_t preamp;
};

extern const std::array<DefaultMemory, 23> DEFAULT_MEMORIES;

// "memories.db" in the working directory, busy time-out 5000 ms, WAL.
DbResult<DbConnection> open_database();

// An idle connection held for the program's life. While it is open the
// operations' own connections find the journal's index ready, and none is the
// last to close, which would copy the journal into the file with two syncs at
// every save. Its own close at the end makes that copy once and removes the
// journal files. Not open for a file this process may not write.
DbConnection hold_journal();

// Schema up to date, defaults seeded into an empty table, then the list.
// Never fails: any failure gives a shorter list.
MemoryList init_database();

// Whether the memories table has a column of exactly this name.
bool column_exists(DbConnection& db, const std::string& column);

// Every readable row, by category then frequency.
MemoryList load_memories();

// Row of "SELECT id, category, name, frequency, mode, is_data, filter,
// preamp FROM memories"; nullopt when the row cannot be taken.
std::optional<MemoryEntry> memory_from_row(const DbStatement& row);

// The categories of the list in byte order (no case folding, no trimming),
// each once: the sections every view of the memories groups them in.
std::vector<std::string> memory_categories(const MemoryList& list);

// The memory manager's writes, each one statement on a connection of its own,
// values bound as parameters; nullopt once the row is written. The frequency
// must fit a signed 64-bit integer.
// A new row with the seven value columns; the table gives its id.
std::optional<DbError> insert_memory(const MemoryEntry& m);
// The seven value columns of row m.id; a row that no longer exists is an error.
std::optional<DbError> update_memory(const MemoryEntry& m);
std::optional<DbError> delete_memory(std::int32_t id);

}  // namespace quorvan
