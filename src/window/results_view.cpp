// SPDX-License-Identifier: MIT
#include "window/results_view.h"

#include "core/sources/page_review.h"
#include "core/text/results_log.h"
#include "core/text/text_file.h"
#include "window/changed_pages.h"

#include <vector>

// Turns verdicts, skips and prepared readings into log lines, each stamped with the time it is
// appended, and writes the log out again. appendPrepared() picks the kind of line and passes the
// skipped and ordinary cases to the two simpler appenders. The widget's own text is the store, so
// saving reads the lines back from there.
void ResultsView::appendResult(const QString& address, const PingVerdict& verdict,
                               const QString& target) {
    appendPlainText(QString::fromStdString(
        ResultLine(address.toStdString(), verdict, target.toStdString(), CurrentTimeText())));
}

void ResultsView::appendSkipped(const QString& address, const std::string& reason,
                                const QString& target) {
    appendPlainText(QString::fromStdString(
        SkippedLine(address.toStdString(), reason, target.toStdString(), CurrentTimeText())));
}

void ResultsView::appendPrepared(const PreparedNotices& prepared) {
    if (prepared.skipped) {
        appendSkipped(QString::fromStdString(prepared.address), prepared.line.reason,
                      QStringLiteral("sources"));
        return;
    }
    // Pages that changed, announced or all left out after looking at them.
    if (!prepared.lineShown || (prepared.noChanges && !prepared.leftOut.empty())) {
        // When lineShown is set, getting here takes a non-empty leftOut, so a line is written.
        // With lineShown false, nothing changed and nothing left out, the log stays as it is.
        if (prepared.changed > 0 || !prepared.leftOut.empty())
            appendPlainText(QString::fromStdString(
                ChangedLine(prepared.address,
                            NoticePageCount(prepared.changed, prepared.removed, prepared.leftOut),
                            prepared.note, "sources", CurrentTimeText())));
        return;
    }
    if (prepared.noChanges)
        appendPlainText(QString::fromStdString(
            NoChangesLine(prepared.address, prepared.line.reason, "sources", CurrentTimeText())));
    else
        appendResult(QString::fromStdString(prepared.address), prepared.line,
                     QStringLiteral("sources"));
}

void ResultsView::saveTo(const std::string& path) const {
    std::vector<std::string> lines;
    const QString text = toPlainText();
    // Splitting an empty text gives one empty string, so without this check an empty log would be
    // handed on as one blank line.
    if (!text.isEmpty()) {
        for (const auto& line : text.split(u'\n'))
            lines.push_back(line.toStdString());
    }
    SaveLinesToFile(path, lines);
}
