// SPDX-License-Identifier: MIT
#include "window/blog_list_import.h"

#include "core/errors.h"
#include "core/text/blog_list.h"

BlogListReading ReadBlogListFile(const QString& path, const std::atomic_bool* cancelled) {
    BlogListReading result;
    try {
        BlogList list = LoadBlogList(path.toStdString(), cancelled);
        // A list without feeds on its lines is not looked through again.
        if (list.withFeed > 0)
            result.feeds = TakeFeedsFromLines(list.entries);
        SortBlogList(list.entries, cancelled);
        result.notice = QString::fromStdString(SkippedLinesMessage(list));
        result.entries = std::move(list.entries);
    } catch (const std::exception& error) {
        result.error = QString::fromStdString(WithFullStop(error.what()));
    }
    return result;
}
