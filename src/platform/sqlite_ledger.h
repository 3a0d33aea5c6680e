// SPDX-License-Identifier: MIT
// The take-over of ledger.tsv, the file of pings that Quillcast kept before the SQLite store:
// found beside the store, its pings are written into it once, and it is renamed out of the way.
#pragma once

#include <QString>

#include <string>

class SqliteDatabase;

// Takes over the ledger beside the store at storePath into db, once for every Quillcast that
// shares the store, as pings of the source "imported". Returns a sentence when lines of it could
// not be read, else nothing. Throws StoreError, or FileError when the ledger cannot be read.
std::string TakeOverLedger(SqliteDatabase& db, const QString& storePath);
