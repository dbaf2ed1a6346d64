#pragma once
// A thin owner layer over the SQLite C API: connection, prepared statement,
// deferred transaction. Every function reports failures as values, never throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvan {

struct DbError {
    int code = 0;         // extended result code
    std::string message;  // readable: the database's own text and the code
};

// A value or the error that prevented it.
template <class T>
class DbResult {
public:
    DbResult(T value) : v_(std::move(value)) {}
    DbResult(DbError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    T& operator*() { return std::get<0>(v_); }
    const DbError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, DbError> v_;
};

// Readable text of a result code, with the code itself.
std::string db_result_text(int code);

class DbStatement;

class DbConnection {
public:
    DbConnection() = default;
    explicit DbConnection(sqlite3* handle) : db_(handle) {}
    DbConnection(DbConnection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    DbConnection& operator=(DbConnection&& o) noexcept;
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;
    ~DbConnection();

    // Opens read-write, creating the file, URI names accepted, no
    // per-connection mutex, extended result codes.
    static DbResult<DbConnection> open(const std::string& path);
    // Reads the file as it stands: no lock, no journal, no -wal or -shm
    // beside it. For a file this process may not write.
    static DbResult<DbConnection> open_immutable(const std::string& path);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    // The system refused write access, so the file was opened for reading.
    bool read_only() const;
    void set_busy_timeout(int milliseconds);
    DbResult<DbStatement> prepare(std::string_view sql);
    // Prepares and steps one statement to its end, rows discarded.
    std::optional<DbError> execute(std::string_view sql);
    // True between BEGIN and COMMIT/ROLLBACK.
    bool in_transaction() const;
    // The connection's last error, as a DbError with the given code.
    DbError error(int code) const;

private:
    sqlite3* db_ = nullptr;
};

enum class StepResult { Row, Done, Error };

class DbStatement {
public:
    DbStatement() = default;
    DbStatement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    DbStatement(DbStatement&& o) noexcept
        : stmt_(std::exchange(o.stmt_, nullptr)), db_(std::exchange(o.db_, nullptr)) {}
    DbStatement& operator=(DbStatement&& o) noexcept;
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;
    ~DbStatement();

    // Parameters are numbered from 1 (?1, ?2, ...).
    std::optional<DbError> bind_int32(int index, std::int32_t value);
    std::optional<DbError> bind_int64(int index, std::int64_t value);
    std::optional<DbError> bind_text(int index, std::string_view value);

    StepResult step();
    // The error of the last failed step or bind.
    DbError last_error() const;
    // Back to before the first step; bindings are kept.
    void reset();

    // Typed reads of the current row, columns numbered from 0: a value of
    // another storage class (NULL included) gives nullopt, no conversion.
    int column_count() const;
    std::optional<std::int64_t> column_int64(int column) const;
    std::optional<std::string> column_text(int column) const;
    bool column_is_null(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    int last_code_ = 0;
};

// "BEGIN DEFERRED" by begin(); rolled back on destruction unless committed.
// Keeps a pointer to the connection, which must outlive it and not move.
class DbTransaction {
public:
    static DbResult<DbTransaction> begin(DbConnection& db);
    // Takes the write lock at once (waiting the busy time-out for it), so a
    // transaction that reads before it writes cannot find its snapshot stale.
    static DbResult<DbTransaction> begin_immediate(DbConnection& db);
    DbTransaction(DbTransaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    DbTransaction& operator=(DbTransaction&&) = delete;
    DbTransaction(const DbTransaction&) = delete;
    ~DbTransaction();

    // On failure the transaction is rolled back when still open.
    std::optional<DbError> commit();
    void rollback();

private:
    explicit DbTransaction(DbConnection* db) : db_(db) {}
    DbConnection* db_ = nullptr;
};

}  // namespace quorvan
