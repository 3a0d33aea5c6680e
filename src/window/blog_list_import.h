// SPDX-License-Identifier: MIT
// Reads a blog list file beside the window: a long list takes seconds to read and sort, and the
// window stays responsive meanwhile. The result comes back through finished.
#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class BlogListImport : public QObject {
    Q_OBJECT
public:
    struct Result {
        QStringList entries;           // sorted
        QHash<QString, QString> feeds; // given on the entries' lines
        QString error;                 // empty when the file was read
        QString notice;                // what was left out of it, if anything
    };

    explicit BlogListImport(QObject* parent = nullptr);
    // Stops a reading still under way at its next check; its result is dropped.
    ~BlogListImport() override;

    // Starts reading the file; remembered says it is the list Quillcast kept from last time.
    void start(const QString& path, bool remembered);
    bool running() const { return running_; }

signals:
    void finished(const BlogListImport::Result& result, bool remembered);

private:
    QFutureWatcher<Result> watcher_;
    bool running_ = false;
    bool remembered_ = false;
    std::shared_ptr<std::atomic_bool> cancelled_;
};
