// SPDX-License-Identifier: MIT
#include "platform/sqlite_ledger.h"

#include "core/store/politeness.h"
#include "core/text/text_file.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_store_shared.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Moves the pings of a ledger.tsv lying beside the store into its pings table, then renames the
// file. The file is parsed first, so that the write lock is not held meanwhile; a row in facts,
// written with the pings, marks the work as done. A StoreError on the way leaves the file under
// its name, and the next call tries again.
std::string TakeOverLedger(SqliteDatabase& db, const QString& storePath) {
    const QString ledger = QDir(QFileInfo(storePath).path()).filePath(QStringLiteral("ledger.tsv"));
    if (storePath == QLatin1String(":memory:") || !QFileInfo::exists(ledger))
        return {};
    const LedgerText text = ParseLedgerText(ReadFileBytes(ledger.toStdString()));
    {
        // Another Quillcast may take it over at the same moment: the fact is written in the
        // same transaction as the pings, so only one of them does.
        SqliteTransaction transaction(db);
        // Asked under the write lock, so the answer cannot change before the insert below. When
        // the row is there, the pings are skipped and the file is still renamed.
        SqliteStatement done(db, "SELECT 1 FROM facts WHERE name = 'ledger taken over'");
        if (!done.step()) {
            SqliteStatement insert(db, kInsertPing.c_str());
            for (const LedgerEntry& entry : text.entries) {
                StoredPing ping;
                ping.time = entry.time;
                ping.blog = entry.blog;
                ping.target = entry.target;
                ping.accepted = entry.accepted;
                ping.slowDown = entry.slowDown;
                ping.quietUntil = entry.until;
                ping.reason = entry.slowDown ? "asked to slow down" : "";
                ping.source = "imported";
                insert.reset();
                InsertPing(insert, ping);
            }
            db.execute("INSERT INTO facts (name, value) VALUES ('ledger taken over', '1')");
        }
        transaction.commit();
    }
    // Renamed after the commit: should the program stop between the two, the fact keeps the next
    // call from importing the pings twice.
    QFile::rename(ledger, FreeNameBeside(ledger, QStringLiteral(".imported")));
    if (text.unreadable == 0)
        return {};
    return std::to_string(text.unreadable) + (text.unreadable == 1 ? " line" : " lines") +
           " of the ping ledger " + ledger.toStdString() + " could not be read and " +
           (text.unreadable == 1 ? "was" : "were") + " skipped; its other " +
           std::to_string(text.entries.size()) + " pings were taken over into " +
           storePath.toStdString();
}
