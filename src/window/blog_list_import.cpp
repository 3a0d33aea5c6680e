// SPDX-License-Identifier: MIT
#include "window/blog_list_import.h"

#include "core/errors.h"
#include "core/sources/feeds.h"
#include "core/text/blog_list.h"

#include <QtConcurrent/QtConcurrentRun>

BlogListImport::BlogListImport(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        running_ = false;
        emit finished(watcher_.result(), remembered_);
    });
}

BlogListImport::~BlogListImport() {
    if (cancelled_)
        *cancelled_ = true;
}

void BlogListImport::start(const QString& path, bool remembered) {
    running_ = true;
    remembered_ = remembered;
    cancelled_ = std::make_shared<std::atomic_bool>(false);
    watcher_.setFuture(QtConcurrent::run([file = path.toStdString(), cancelled = cancelled_] {
        Result result;
        try {
            BlogList list = LoadBlogList(file, cancelled.get());
            result.feeds = TakeFeedsFromLines(list.entries);
            SortBlogList(list.entries, cancelled.get());
            result.notice = QString::fromStdString(SkippedLinesMessage(list));
            result.entries = std::move(list.entries);
        } catch (const std::exception& error) {
            result.error = QString::fromStdString(WithFullStop(error.what()));
        }
        return result;
    }));
}
