/*
 * Wraps SQLite handles in move-only owners that release them on destruction. A connection prepares
 * statements; a statement is bound, stepped and read, and keeps its last result code so that
 * last_error can report it afterwards. A transaction issues BEGIN and then COMMIT or ROLLBACK
 * through the connection it points to. Statements also keep the bare connection handle for error
 * texts, so a connection must outlive the use of its statements.
 */
#include "database/sqlite_db.hpp"

#include <sqlite3.h>

namespace quorvan {

std::string db_result_text(int code) {
    return std::string(sqlite3_errstr(code)) + " (code " + std::to_string(code) + ")";
}

DbConnection& DbConnection::operator=(DbConnection&& o) noexcept {
    if (this != &o) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}

DbConnection::~DbConnection() {
    // With statements still unfinalized, sqlite3_close_v2 puts off the real close until the last
    // one is gone.
    if (db_) sqlite3_close_v2(db_);
}

namespace {

DbResult<DbConnection> open_with(const std::string& name, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite gives no handle when it cannot allocate one, and then the text comes from the
        // code alone.
        DbError err{rc, db ? std::string(sqlite3_errmsg(db)) + " (code " + std::to_string(rc) + ")"
                           : db_result_text(rc)};
        // A failed open may still hand back a handle that must be released.
        if (db) sqlite3_close_v2(db);
        return err;
    }
    sqlite3_extended_result_codes(db, 1);
    return DbConnection(db);
}

// A path as the file part of a URI: only these three would change its meaning.
std::string uri_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Each input character is escaped once, so the added percent signs stay as they are: a?b#c
        // becomes a%3fb%23c.
        if (c == '%') out += "%25";
        else if (c == '?') out += "%3f";
        else if (c == '#') out += "%23";
        else out += c;
    }
    return out;
}

}  // namespace

DbResult<DbConnection> DbConnection::open(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX leaves locking to the callers: two threads must not use one connection
    // at the same time. Where the file is write-protected, SQLite falls back to reading, which
    // read_only reports.
    return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

DbResult<DbConnection> DbConnection::open_immutable(const std::string& path) {
    // With immutable=1 SQLite takes the file as unchanging, so a write by another process while it
    // is open can give wrong results.
    return open_with("file:" + uri_path(path) + "?immutable=1",
                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

bool DbConnection::read_only() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

void DbConnection::set_busy_timeout(int milliseconds) {
    if (db_) sqlite3_busy_timeout(db_, milliseconds);
}

DbError DbConnection::error(int code) const {
    if (!db_) return {code, db_result_text(code)};
    return {code, std::string(sqlite3_errmsg(db_)) + " (code " + std::to_string(code) + ")"};
}

DbResult<DbStatement> DbConnection::prepare(std::string_view sql) {
    if (!db_) return DbError{SQLITE_MISUSE, db_result_text(SQLITE_MISUSE)};
    sqlite3_stmt* stmt = nullptr;
    // The length goes along because a string_view need not end in a zero. Only the first statement
    // in the text is compiled; what follows it is ignored.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return error(rc);
    }
    // Blank text or a lone comment compiles without error to no statement.
    if (!stmt) return DbError{SQLITE_MISUSE, "empty statement (code 21)"};
    return DbStatement(stmt, db_);
}

std::optional<DbError> DbConnection::execute(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt.error();
    for (;;) {
        switch (stmt->step()) {
            case StepResult::Row: continue;
            case StepResult::Done: return std::nullopt;
            case StepResult::Error: return stmt->last_error();
        }
    }
}

bool DbConnection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

DbStatement& DbStatement::operator=(DbStatement&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(o.stmt_, nullptr);
        db_ = std::exchange(o.db_, nullptr);
        last_code_ = o.last_code_;
    }
    return *this;
}

DbStatement::~DbStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

std::optional<DbError> DbStatement::bind_int32(int index, std::int32_t value) {
    last_code_ = sqlite3_bind_int(stmt_, index, value);
    if (last_code_ != SQLITE_OK) return last_error();
    return std::nullopt;
}

std::optional<DbError> DbStatement::bind_int64(int index, std::int64_t value) {
    last_code_ = sqlite3_bind_int64(stmt_, index, value);
    if (last_code_ != SQLITE_OK) return last_error();
    return std::nullopt;
}

std::optional<DbError> DbStatement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before the step.
    last_code_ = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (last_code_ != SQLITE_OK) return last_error();
    return std::nullopt;
}

StepResult DbStatement::step() {
    last_code_ = sqlite3_step(stmt_);
    if (last_code_ == SQLITE_ROW) return StepResult::Row;
    if (last_code_ == SQLITE_DONE) return StepResult::Done;
    // Busy, constraint and misuse codes all end here; last_code_ keeps which one it was.
    return StepResult::Error;
}

DbError DbStatement::last_error() const {
    if (!db_) return {last_code_, db_result_text(last_code_)};
    // The text is the connection's most recent one, so read it before another call on that
    // connection replaces it.
    return {last_code_, std::string(sqlite3_errmsg(db_)) + " (code " + std::to_string(last_code_) + ")"};
}

void DbStatement::reset() { sqlite3_reset(stmt_); }

// sqlite3_data_count is 0 without a current row, so the typed reads then give nullopt at their
// range check.
int DbStatement::column_count() const { return sqlite3_data_count(stmt_); }

std::optional<std::int64_t> DbStatement::column_int64(int column) const {
    if (column < 0 || column >= column_count()) return std::nullopt;
    // Checked first because SQLite would convert: the text 12 would read as the number 12.
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::string> DbStatement::column_text(int column) const {
    if (column < 0 || column >= column_count()) return std::nullopt;
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    if (!p) return std::string();
    return std::string(p, static_cast<std::size_t>(n));
}

bool DbStatement::column_is_null(int column) const {
    if (column < 0 || column >= column_count()) return true;
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

DbResult<DbTransaction> DbTransaction::begin(DbConnection& db) {
    if (auto err = db.execute("BEGIN DEFERRED")) return *err;
    return DbTransaction(&db);
}

DbResult<DbTransaction> DbTransaction::begin_immediate(DbConnection& db) {
    if (auto err = db.execute("BEGIN IMMEDIATE")) return *err;
    return DbTransaction(&db);
}

DbTransaction::~DbTransaction() { rollback(); }

std::optional<DbError> DbTransaction::commit() {
    if (!db_) return DbError{SQLITE_MISUSE, db_result_text(SQLITE_MISUSE)};
    auto err = db_->execute("COMMIT");
    if (err) {
        // A COMMIT refused as busy leaves the transaction open, so it is ended here.
        rollback();
        return err;
    }
    // Clearing the pointer makes the destructor's rollback do nothing and a second commit an
    // error.
    db_ = nullptr;
    return std::nullopt;
}

void DbTransaction::rollback() {
    if (!db_) return;
    // A failed COMMIT or an aborting statement may already have ended it.
    if (db_->in_transaction()) db_->execute("ROLLBACK");
    db_ = nullptr;
}

}  // namespace quorvan
