// SPDX-License-Identifier: MIT
#include "window/blog_list_import.h"

#include "core/errors.h"
#include "core/text/blog_list.h"

#include <QPushButton>
#include <QWidget>

// Reads a blog list file on the thread pool and hands the outcome to the window. start() passes
// ReadBlogListFile to the task, which brings one BlogListReading back to the window's thread.
// There a non-empty error goes to report_, and otherwise the whole reading moves on to done_.
BlogListReading ReadBlogListFile(const QString& path, const std::atomic_bool* cancelled) {
    BlogListReading result;
    try {
        BlogList list = LoadBlogList(path.toStdString(), cancelled);
        // A list without feeds on its lines is not looked through again.
        if (list.withFeed > 0)
            result.feeds = TakeFeedsFromLines(list.entries);
        SortBlogList(list.entries, cancelled);
        result.notice = QString::fromStdString(SkippedLinesMessage(list));
        // Moved out last, because SkippedLinesMessage above still reads the list.
        result.entries = std::move(list.entries);
    } catch (const std::exception& error) {
        // Feeds may already be filled when a later step throws; start() looks at the error first,
        // so they go no further.
        result.error = QString::fromStdString(WithFullStop(error.what()));
    }
    return result;
}

BlogListImport::BlogListImport(QWidget* window, QPushButton* button,
                               std::function<void(const QString&)> report,
                               std::function<void(BlogListReading, bool)> done)
    : report_(std::move(report)), done_(std::move(done)),
      task_(window, [window, button](bool busy) {
          button->setEnabled(!busy);
          if (busy)
              window->setCursor(Qt::BusyCursor);
          else
              window->unsetCursor();
      }) {}

void BlogListImport::start(const QString& path, bool remembered) {
    // Starting again during a read cancels that read and drops its result, so neither callback
    // runs for it.
    task_.run(
        [path](const std::atomic_bool* cancelled) { return ReadBlogListFile(path, cancelled); },
        [this, remembered](BlogListReading result) {
            if (!result.error.isEmpty())
                report_(remembered ? QStringLiteral("The remembered blog list was not restored: ") +
                                         result.error
                                   : result.error);
            else
                done_(std::move(result), remembered);
        });
}
