// SPDX-License-Identifier: MIT
#include "core/run/saved_run_lock.h"

#include <QDir>

SavedRunLock LockSavedRun(const QString& folder) {
    SavedRunLock result;
    const QString path = QDir(folder).filePath(QStringLiteral("quillcast-saved-run.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    // A run may take longer than any stale time; only an owner that no longer runs leaves a
    // stale lock.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        result.lock = std::move(lock);
        return result;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock->getLockInfo(&pid, &host, &application);
        result.otherProcess = pid > 0 ? pid : -1;
        return result;
    }
    result.problem =
        "no lock could be made in " + QDir::toNativeSeparators(folder).toStdString() +
        (lock->error() == QLockFile::PermissionError ? " (the folder cannot be written)"
                                                     : " (the folder is missing or unusable)");
    return result;
}
