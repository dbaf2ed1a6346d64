/*
 * Stores and reads the frequency memories in SQLite, with loads and writes each opening a
 * short-lived connection through open_database. At start init_database creates the tables, adds
 * the columns still lacking and seeds the defaults, in that order, because the seeding statement
 * names the added columns. Reads turn rows into entries and drop those they cannot represent, so
 * one bad row shortens the list instead of failing it. Writes share one helper that reports a
 * change of no row as an error.
 */
#include "database/memories.hpp"

#include <algorithm>
#include <limits>

#include <sqlite3.h>

namespace quorvan {

namespace {

// These labels are stored as row text, and the defaults go only into an empty table, so changing a
// label here leaves rows already seeded under the old one.
constexpr const char* kUrgence = "🔴 URGENCE & SÉCURITÉ HF";
constexpr const char* kHoraires = "⏰ SIGNAUX HORAIRES";
constexpr const char* kAviation = "✈️ AVIATION & VOLMET";
constexpr const char* kRadiodiffusion = "📻 RADIODIFFUSION (SWL)";

// Only the base columns stand here; the rest come from kMigrations, so a new table and an existing
// one reach the same schema by the same route.
constexpr const char* kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, "
    "name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, "
    "station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_eibi_freq ON eibi(frequency);",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
};

struct Migration {
    const char* column;
    const char* statement;
};
// The column defaults agree with what memory_from_row falls back to: is_data 0, filter 1, preamp
// 0.
constexpr Migration kMigrations[] = {
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
};


// Any failure drops just this default; init_database goes on with the next.
void insert_default(DbConnection& db, const DefaultMemory& m) {
    auto stmt = db.prepare(kInsertMemorySql);
    if (!stmt) return;
    if (stmt->bind_text(1, m.category) || stmt->bind_text(2, m.name) || stmt->bind_int32(3, m.frequency) ||
        stmt->bind_text(4, m.mode) || stmt->bind_int32(5, m.is_data) || stmt->bind_int32(6, m.filter) ||
        stmt->bind_int32(7, m.preamp))
        return;
    stmt->step();
}

// nullopt when the count could not be read: seeding then would add the
// defaults a second time to a table that may well be full.
std::optional<std::int64_t> read_memory_count(DbStatement& stmt) {
    if (stmt.step() != StepResult::Row) return std::nullopt;
    return stmt.column_int64(0);
}

constexpr const char* kUpdateMemory =
    "UPDATE memories SET category = ?1, name = ?2, frequency = ?3, mode = ?4, is_data = ?5, filter = ?6, "
    "preamp = ?7 WHERE id = ?8";

constexpr const char* kDeleteMemory = "DELETE FROM memories WHERE id = ?1";

std::optional<DbError> bind_memory_values(DbStatement& stmt, const MemoryEntry& m) {
    // The cast below would turn 9223372036854775808 into a negative number, which memory_from_row
    // refuses, so the row would be written and then never listed.
    if (m.frequency > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return DbError{SQLITE_RANGE, "frequency beyond a signed 64-bit integer"};
    if (auto e = stmt.bind_text(1, m.category)) return e;
    if (auto e = stmt.bind_text(2, m.name)) return e;
    if (auto e = stmt.bind_int64(3, static_cast<std::int64_t>(m.frequency))) return e;
    if (auto e = stmt.bind_text(4, operating_mode_text(m.mode))) return e;
    if (auto e = stmt.bind_int32(5, m.is_data ? 1 : 0)) return e;
    if (auto e = stmt.bind_int32(6, m.filter)) return e;
    return stmt.bind_int32(7, m.preamp);
}

// Runs one write; `bind` fills the parameters. Fails when no row changed.
template <class Bind>
std::optional<DbError> write_one_row(const char* sql, Bind bind) {
    auto db = open_database();
    if (!db) return db.error();
    auto stmt = db->prepare(sql);
    if (!stmt) return stmt.error();
    if (auto e = bind(*stmt)) return e;
    if (stmt->step() == StepResult::Error) return stmt->last_error();
    // The connection is new, so the change count comes from this statement. SQLite counts a
    // matched row even when its values stay the same, so 0 from an update or delete means that the
    // id was not found.
    if (sqlite3_changes(db->handle()) == 0) return DbError{SQLITE_NOTFOUND, "no such memory"};
    return std::nullopt;
}

std::uint8_t byte_or(std::optional<std::int64_t> v, std::uint8_t fallback) {
    // A stored 300 gives the fallback; a bare cast would give 44.
    if (v && *v >= 0 && *v <= 255) return static_cast<std::uint8_t>(*v);
    return fallback;
}

}  // namespace

// Frequencies are in hertz, and the last three numbers are is_data, filter and preamp. The size 23
// is repeated in the header and must match the rows: missing ones would be zero-filled, with null
// texts that bind_text cannot take.
const std::array<DefaultMemory, 23> DEFAULT_MEMORIES = {{
    {kUrgence, "Détresse Marine (Fréq d'appel mondiale)", 2182000, "USB", 0, 1, 1},
    {kUrgence, "ASN / GMDSS d'urgence mondiale", 8414500, "USB", 0, 1, 1},
    {kUrgence, "Secours Inter-Marine National", 4125000, "USB", 0, 1, 1},
    {kHoraires, "WWV Colorado USA (Standard)", 10000000, "AM", 0, 1, 0},
    {kHoraires, "WWV Colorado USA (Alternatif)", 5000000, "AM", 0, 1, 0},
    {kHoraires, "WWV Colorado USA (DX)", 15000000, "AM", 0, 1, 0},
    {kHoraires, "CHU Canada (Heure Française HF)", 7850000, "AM", 0, 1, 0},
    {kHoraires, "CHU Canada (Standard)", 3330000, "AM", 0, 1, 0},
    {kHoraires, "RWM Moscou Russie", 4996000, "AM", 0, 1, 0},
    {kHoraires, "RWM Moscou Russie (DX)", 14996000, "AM", 0, 1, 0},
    {kAviation, "Shannon Volmet Irlande (Météo Atlantique)", 5505000, "USB", 0, 1, 0},
    {kAviation, "Shannon Volmet (DX)", 8957000, "USB", 0, 1, 0},
    {kAviation, "RAF Militaire Volmet Royaume-Uni", 5450000, "USB", 0, 1, 0},
    {kAviation, "Gander Volmet Canada", 6604000, "USB", 0, 1, 0},
    {kAviation, "Aviation Civile Vol transatlantique", 3476000, "USB", 0, 1, 0},
    {kRadiodiffusion, "Channel 292 Allemagne (Musique/DX)", 6070000, "AM", 0, 1, 0},
    {kRadiodiffusion, "Radio Caroline UK (Bateau Pirate)", 3985000, "AM", 0, 1, 0},
    {kRadiodiffusion, "Radio Taiwan International (FR)", 11995000, "AM", 0, 1, 0},
    {kRadiodiffusion, "Radio Chine Internationale (Europe)", 13645000, "AM", 0, 1, 0},
    {kRadiodiffusion, "RFI Afrique (Ondes courtes)", 15300000, "AM", 0, 1, 0},
    {kRadiodiffusion, "Radio Slovaquie Internationale", 6005000, "AM", 0, 1, 0},
    {kRadiodiffusion, "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, "AM", 0, 1, 0},
    {kRadiodiffusion, "Voice of America (Grandes ondes/SW)", 9900000, "AM", 0, 1, 0},
}};

DbResult<DbConnection> open_database() {
    auto db = DbConnection::open(kDatabaseFileName);
    if (!db) return db;
    // Write access refused: a WAL file read the usual way would leave -wal and
    // -shm files of ours beside it, which lock its owner out of writing.
    if (db->read_only())
        if (auto frozen = DbConnection::open_immutable(kDatabaseFileName)) db = std::move(frozen);
    // The time-out and the synchronous setting belong to a connection, not to the file, so each
    // open sets them again. The time-out comes first because the change of journal mode may have
    // to wait for another connection's lock.
    db->set_busy_timeout(5000);
    // Failure leaves the default journal mode, which still works.
    if (auto stmt = db->prepare("PRAGMA journal_mode = WAL;")) stmt->step();
    // What SQLite advises with WAL: a commit no longer waits for the disk, and
    // still survives the process being killed (only a power cut can undo the
    // last commits, never corrupt the file).
    db->execute("PRAGMA synchronous = NORMAL;");
    return db;
}

DbConnection hold_journal() {
    auto db = open_database();
    if (!db || db->read_only()) return {};
    // A first read opens the journal and maps its index until the close.
    if (db->execute("SELECT COUNT(*) FROM sqlite_schema")) return {};
    return std::move(*db);
}

bool column_exists(DbConnection& db, const std::string& column) {
    auto stmt = db.prepare("PRAGMA table_info(memories)");
    // A false after a failed query does no harm in init_database: SQLite refuses to add a column
    // that exists, and that error is dropped.
    if (!stmt) return false;
    while (stmt->step() == StepResult::Row) {
        auto name = stmt->column_text(1);
        if (name && *name == column) return true;
    }
    return false;
}

MemoryList init_database() {
    {
        // The inner block closes this connection before load_memories opens its own.
        auto db = open_database();
        if (!db) return {};
        for (const char* sql : kCreateStatements) db->execute(sql);
        for (const auto& m : kMigrations)
            if (!column_exists(*db, m.column)) db->execute(m.statement);
        auto count_stmt = db->prepare("SELECT COUNT(*) FROM memories");
        if (!count_stmt) return {};
        const auto count = read_memory_count(*count_stmt);
        // Replacing the statement finalizes the count query, so its read has ended before the
        // inserts start.
        count_stmt = DbStatement();
        if (count && *count == 0)
            for (const auto& m : DEFAULT_MEMORIES) insert_default(*db, m);
    }
    return load_memories();
}

MemoryList load_memories() {
    MemoryList out;
    auto db = open_database();
    if (!db) return out;
    auto stmt = db->prepare(kSelectMemoriesSql);
    if (!stmt) return out;
    // An error ends the loop just as the last row does, so the rows read so far are returned.
    while (stmt->step() == StepResult::Row)
        if (auto m = memory_from_row(*stmt)) out.push_back(std::move(*m));
    return out;
}

// Column numbers follow kSelectMemoriesSql. An unknown mode text or an unusable is_data, filter or
// preamp gets a default, while a mode that is not text, an id outside 32 bits, a missing category
// or name, or a missing or negative frequency drops the row.
std::optional<MemoryEntry> memory_from_row(const DbStatement& row) {
    MemoryEntry m;
    auto mode = row.column_text(4);
    if (!mode) return std::nullopt;
    m.mode = operating_mode_from_text(*mode).value_or(OperatingMode::Am);
    const auto is_data = row.column_int64(5);
    m.is_data = is_data && *is_data == 1;
    m.filter = byte_or(row.column_int64(6), 1);
    m.preamp = byte_or(row.column_int64(7), 0);
    const auto id = row.column_int64(0);
    // An id cut to 32 bits could name another row, which a later update or delete would then hit.
    if (!id || *id < std::numeric_limits<std::int32_t>::min() || *id > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    m.id = static_cast<std::int32_t>(*id);
    auto category = row.column_text(1);
    auto name = row.column_text(2);
    if (!category || !name) return std::nullopt;
    m.category = std::move(*category);
    m.name = std::move(*name);
    const auto freq = row.column_int64(3);
    if (!freq || *freq < 0) return std::nullopt;
    m.frequency = static_cast<std::uint64_t>(*freq);
    return m;
}

std::vector<std::string> memory_categories(const MemoryList& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& m : list) out.push_back(m.category);
    // unique removes only equal neighbours, hence the sort first: B, A, B becomes A, B, B and then
    // A, B.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<DbError> insert_memory(const MemoryEntry& m) {
    return write_one_row(kInsertMemorySql, [&](DbStatement& stmt) { return bind_memory_values(stmt, m); });
}

std::optional<DbError> update_memory(const MemoryEntry& m) {
    return write_one_row(kUpdateMemory, [&](DbStatement& stmt) -> std::optional<DbError> {
        if (auto e = bind_memory_values(stmt, m)) return e;
        return stmt.bind_int32(8, m.id);
    });
}

// An id with no row gives SQLITE_NOTFOUND, so deleting the same memory twice fails the second
// time.
std::optional<DbError> delete_memory(std::int32_t id) {
    return write_one_row(kDeleteMemory, [&](DbStatement& stmt) { return stmt.bind_int32(1, id); });
}

}  // namespace quorvan
