// SPDX-License-Identifier: MIT
// The store's file: its tables, version by version, how an older file is moved on to the
// current version or, when it is only read, read as if it were, and how the file is opened,
// with a file that is not a database set aside.
#pragma once

#include <QString>

#include <memory>
#include <string>

class SqliteDatabase;

// How long a connection waits for another Quillcast's lock: long enough for any other
// Quillcast to finish its one-row transaction.
inline constexpr int kStoreBusyMs = 15000;

// Opens the store at path to record into it, moved on to the current version, and retried while
// another Quillcast sets it up. A file that is not a database is kept aside under a new name and
// a new store begun. Never throws: null when it cannot be opened, and problem gets one sentence
// for anything the user should hear of.
std::unique_ptr<SqliteDatabase> OpenStoreToWrite(const QString& path, std::string& problem);

// Opens the store at path only to read it: nothing in the file is changed, moved or set aside,
// and an older version reads as the current one. Null when there is no store there yet (no
// file, or an empty one). Throws StoreError when it is there but cannot be read.
std::unique_ptr<SqliteDatabase> OpenStoreToRead(const QString& path);
