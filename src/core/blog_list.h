// SPDX-License-Identifier: MIT
// Reading a blog list from any text file, and its order.
#pragma once

#include "text_file.h"

#include <QByteArray>
#include <QStringList>

#include <string>

// Files larger than this are refused rather than read into memory.
inline constexpr qint64 kMaxBlogListBytes = qint64(256) << 20;

// One entry per line, for CR LF, LF or lone CR endings. A UTF-8 byte-order mark is dropped;
// text that is valid UTF-8 is read as UTF-8, anything else as Latin-1; NUL bytes are dropped.
// Checks cancelled now and then, and throws Cancelled once it is set.
QStringList DecodeBlogList(QByteArray bytes, const CancelFlag* cancelled = nullptr);
// Reads and decodes a regular file; throws FileError "Cannot open file PATH" when it cannot be
// read, with ": not a regular file" for a FIFO, a device or a folder.
QStringList LoadBlogList(const std::string& path, const CancelFlag* cancelled = nullptr);
// Orders the entries without regard to case, keeping duplicates and the order of equal ones.
void SortBlogList(QStringList& entries, const CancelFlag* cancelled = nullptr);
