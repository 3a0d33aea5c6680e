// SPDX-License-Identifier: MIT
#include "platform/sqlite_database.h"

#include <sqlite3.h>

#include <mutex>

namespace {

// SQLite counts the memory it uses under one lock of the whole process, taken at every
// allocation; the command's readers, one connection per thread, would wait on each other there.
// Nothing reads the counts. It is set before SQLite's first use, which the setting needs.
void ConfigureSqlite() {
    // Each connection's constructor comes through here, perhaps on several threads at once.
    // sqlite3_config is not threadsafe itself, so call_once makes the others wait until the
    // setting is in place.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, int busyMs, Access access) : path_(path) {
    ConfigureSqlite();
    const int mode = access == Access::ReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX leaves the connection without a lock of its own: it and its statements must not be
    // used by two threads at the same time.
    const int code = sqlite3_open_v2(path.c_str(), &db_, mode | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite gives a handle even for most failed openings; it is null when there was no memory
        // for one, and then the code alone has to explain.
        const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        // The destructor does not run when the constructor throws, so the handle is closed here,
        // after its message was copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("Cannot open the store " + path + ": " + reason);
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, busyMs);
}

SqliteDatabase::~SqliteDatabase() {
    // With close_v2 a statement that is still alive delays the closing until it is finalized,
    // instead of making it fail.
    sqlite3_close_v2(db_);
}

void SqliteDatabase::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw error("write");
}

StoreError SqliteDatabase::error(const char* doing) {
    // The low byte of an extended code is its primary code: 517, SQLITE_BUSY_SNAPSHOT, gives 5,
    // SQLITE_BUSY.
    failedCode_ = sqlite3_errcode(db_) & 0xff;
    return StoreError(std::string("Cannot ") + doing + " the store " + path_ + ": " +
                      sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
    // On failure statement_ stays null, so throwing from here leaks nothing.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
        throw db.error("read");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes before the call returns, so a temporary string
    // may be bound.
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value)
        sqlite3_bind_int64(statement_, index, *value);
    else
        sqlite3_bind_null(statement_, index);
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

void SqliteStatement::reset() {
    // The result repeats the error of the last step, which step() has thrown already.
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old values; cleared, a parameter not bound again is NULL.
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw db_.error(sqlite3_stmt_readonly(statement_) ? "read" : "write");
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> SqliteStatement::optionalInteger(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::text(int column) const {
    // The text is asked for before its size, since a conversion to text can change the size.
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

std::string SqliteStatement::blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string(bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
    db_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // Not execute(), which could throw from a destructor and would replace failedCode_.
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    db_.execute("COMMIT");
    // Reached only when COMMIT succeeded; otherwise the destructor still rolls back.
    open_ = false;
}
