// SPDX-License-Identifier: MIT
// The Results tab's log: one line per ping, stamped with the time it was logged, and saved as
// a file of those lines.
#pragma once

#include "core/channels/ping_verdict.h"

#include <QPlainTextEdit>

#include <string>

struct PreparedNotices;

class ResultsView : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

    void appendResult(const QString& address, const PingVerdict& verdict, const QString& target);
    // " Skipped (REASON) ": a ping not sent on purpose.
    void appendSkipped(const QString& address, const std::string& reason, const QString& target);
    // What reading a blog's sitemap and feed came to, when it has a line of its own.
    void appendPrepared(const PreparedNotices& prepared);
    // Writes the log, one line per line, to the file; throws FileError when it cannot.
    void saveTo(const std::string& path) const;
};
