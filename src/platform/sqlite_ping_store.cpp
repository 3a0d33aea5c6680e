// SPDX-License-Identifier: MIT
// The SQLite store's connection: opening it to record or only to read, closing it, and the
// statements it keeps. Which file holds the rest: see sqlite_ping_store.h.
#include "platform/sqlite_ping_store.h"

#include "platform/sqlite_database.h"
#include "platform/sqlite_ledger.h"
#include "platform/sqlite_schema.h"
#include "platform/sqlite_store_shared.h"

#include <QDir>
#include <QStandardPaths>

// Settles only the path, an empty one meaning quillcast.db in the application's data folder. The
// file is first touched by open() or openToRead().
SqlitePingStore::SqlitePingStore(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) {
        path_ = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                    .filePath(QStringLiteral("quillcast.db"));
    }
}

SqlitePingStore::~SqlitePingStore() {
    close();
}

void SqlitePingStore::open(const QDateTime& now, std::string* problem) {
    close();
    std::string said;
    db_ = OpenStoreToWrite(path_, said);
    if (db_) {
        try {
            said = Joined(said, TakeOverLedger(*db_, path_));
            dropOldPings(now);
        } catch (const QuillcastError& error) {
            said = Joined(said, error.what());
        }
    }
    if (problem)
        *problem = said;
}

void SqlitePingStore::openToRead() {
    close();
    db_ = OpenStoreToRead(path_);
}

// The order matters: held pings are written while the connection and its statements exist, then
// the statements are finalized, then the connection closes. Cached answers go too, as they
// describe the file being left.
void SqlitePingStore::close() {
    try {
        commitHeld();
    } catch (const StoreError&) {
        // A store that cannot be written loses them; its writes said so already.
    }
    held_.clear();
    answers_.clear();
    // Differs from the number the next connection reads, so answersFor() starts from empty
    // answers.
    dataVersion_ = -1;
    lookedAt_.invalidate();
    statements_.clear();
    db_.reset();
}

// Gives the one kept statement for this SQL, reset and with its bindings cleared. Asking for the
// same SQL again resets the statement an earlier caller may still be stepping through, so rows
// have to be read out first. Needs an open database.
SqliteStatement& SqlitePingStore::statement(const char* sql) {
    // Every ping asks these; prepared once, they cost a reset and the bindings.
    std::unique_ptr<SqliteStatement>& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<SqliteStatement>(*db_, sql);
    slot->reset();
    return *slot;
}
