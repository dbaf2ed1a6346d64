/*
 * Reads and writes the settings table as key and value text, each call on its own connection.
 * Reading stops at the first error, which load_settings turns into an empty map. Writing takes the
 * write lock, compares with the stored rows, writes just the differences and commits, so a failure
 * on the way leaves the table as it was.
 */
#include "database/settings_store.hpp"

#include "database/memories.hpp"

namespace quorvan {

SettingsMap load_settings() {
    auto rows = read_settings_rows();
    return rows ? std::move(*rows) : SettingsMap{};
}

DbResult<SettingsMap> read_settings_rows() {
    SettingsMap out;
    auto db = open_database();
    if (!db) return db.error();
    auto stmt = db->prepare("SELECT key, value FROM settings");
    if (!stmt) return stmt.error();
    for (;;) {
        const StepResult r = stmt->step();
        if (r == StepResult::Done) return out;
        if (r == StepResult::Error) return stmt->last_error();
        auto key = stmt->column_text(0);
        auto value = stmt->column_text(1);
        // A row whose key or value is not text is skipped, not reported.
        if (key && value) out.insert_or_assign(std::move(*key), std::move(*value));
    }
}

std::optional<std::string> write_settings_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    auto db = open_database();
    if (!db) return db.error().message;
    // The lock comes before the read, so no other writer can alter a row between the comparison
    // and the update. Declared after db, tx is destroyed first, so an early return rolls back on a
    // connection that is still open.
    auto tx = DbTransaction::begin_immediate(*db);
    if (!tx) return tx.error().message;
    // Rows that already hold their value are left alone: a save after one
    // change writes one row, not all of them.
    SettingsMap stored;
    {
        auto read = db->prepare("SELECT key, value FROM settings");
        if (!read) return read.error().message;
        for (StepResult r; (r = read->step()) != StepResult::Done;) {
            if (r == StepResult::Error) return read->last_error().message;
            auto key = read->column_text(0);
            auto value = read->column_text(1);
            if (key && value) stored.insert_or_assign(std::move(*key), std::move(*value));
        }
    }
    {
        auto stmt = db->prepare(
            "INSERT INTO settings (key, value) VALUES (?1, ?2) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        if (!stmt) return stmt.error().message;  // the transaction rolls back on leaving
        for (const auto& [key, value] : rows) {
            if (auto it = stored.find(key); it != stored.end() && it->second == value) continue;
            if (auto err = stmt->bind_text(1, key)) return err->message;
            if (auto err = stmt->bind_text(2, value)) return err->message;
            if (stmt->step() == StepResult::Error) return stmt->last_error().message;
            // SQLite refuses new bindings on a stepped statement until it is reset.
            stmt->reset();
        }
    }
    if (auto err = tx->commit()) return err->message;
    return std::nullopt;
}

}  // namespace quorvan
