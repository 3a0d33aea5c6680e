// SPDX-License-Identifier: MIT
// Reading a blog list file for the window: a long list takes seconds to read and sort, so the
// window runs this beside itself (BackgroundTask) and stays responsive meanwhile.
#pragma once

#include "window/background_task.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QPushButton;
class QWidget;

struct BlogListReading {
    QStringList entries;           // sorted
    QHash<QString, QString> feeds; // given on the entries' lines
    QString error;                 // empty when the file was read
    QString notice;                // what was left out of it, if anything
};

// Reads and sorts the list; stops at its next check once cancelled is set. Never throws: an
// error is the reading's sentence.
BlogListReading ReadBlogListFile(const QString& path, const std::atomic_bool* cancelled);

// A blog list read beside the window, from a file the user chose or from the one remembered:
// the import button is disabled and the window's cursor busy meanwhile. A list read whole is
// handed on; one that could not be read is reported and leaves the window's lists as they were.
class BlogListImport {
public:
    // done(reading, remembered) receives a list read whole; report receives why one was not.
    BlogListImport(QWidget* window, QPushButton* button, std::function<void(const QString&)> report,
                   std::function<void(BlogListReading, bool)> done);

    // Reads the file; remembered says that it is the remembered list, not one just chosen.
    void start(const QString& path, bool remembered);
    bool running() const { return task_.running(); }

private:
    std::function<void(const QString&)> report_;
    std::function<void(BlogListReading, bool)> done_;
    BackgroundTask task_;
};
