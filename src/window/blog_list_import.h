// SPDX-License-Identifier: MIT
// Reading a blog list file for the window: a long list takes seconds to read and sort, so the
// window runs this beside itself (BackgroundTask) and stays responsive meanwhile.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>

struct BlogListReading {
    QStringList entries;           // sorted
    QHash<QString, QString> feeds; // given on the entries' lines
    QString error;                 // empty when the file was read
    QString notice;                // what was left out of it, if anything
};

// Reads and sorts the list; stops at its next check once cancelled is set. Never throws: an
// error is the reading's sentence.
BlogListReading ReadBlogListFile(const QString& path, const std::atomic_bool* cancelled);
