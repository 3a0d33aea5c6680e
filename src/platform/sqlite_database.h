// SPDX-License-Identifier: MIT
// A thin RAII wrapper over SQLite's C library: a connection and its short-lived statements.
// Errors are thrown as StoreError, whose message names the database file and SQLite's reason.
#pragma once

#include "core/store/store_error.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDatabase {
public:
    enum class Access { ReadWrite, ReadOnly };
    // Opens, or creates, the file (":memory:" for a database in memory) and waits up to
    // busyMs for a lock that another process holds. ReadOnly opens a file that is there, and
    // never writes to it. Throws StoreError.
    SqliteDatabase(const std::string& path, int busyMs, Access access = Access::ReadWrite);
    ~SqliteDatabase();
    Q_DISABLE_COPY_MOVE(SqliteDatabase)

    // Runs statements that return no rows. Throws StoreError.
    void execute(const char* sql);
    sqlite3* handle() const { return db_; }
    // The error of SQLite's last call, as a StoreError naming the file; its code is kept.
    StoreError error(const char* doing);
    // SQLite's primary result code of the last call that failed, SQLITE_BUSY or SQLITE_NOTADB
    // say, kept across the rollback that follows it.
    int failedCode() const { return failedCode_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    int failedCode_ = 0;
};

// A prepared statement; binds by position from 1, steps, and reads columns from 0.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const char* sql);
    ~SqliteStatement();
    Q_DISABLE_COPY_MOVE(SqliteStatement)

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, const std::string& value);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);
    SqliteStatement& bindBlob(int index, const std::string& bytes);
    // True while a row is at hand; false when done. Throws StoreError.
    bool step();
    // Steps a statement that returns no rows.
    void run() { step(); }
    // Makes the statement ready to run again with new values.
    void reset();
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    SqliteDatabase& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// A transaction that takes the write lock at once, and rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    Q_DISABLE_COPY_MOVE(SqliteTransaction)
    void commit();

private:
    SqliteDatabase& db_;
    bool open_ = true;
};
