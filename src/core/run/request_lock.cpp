// SPDX-License-Identifier: MIT
#include "core/run/request_lock.h"

#include "core/channels/ping_document.h"

#include <QDir>

std::unique_ptr<QLockFile> LockRequestFile(const QString& folder, bool& inUse) {
    auto lock = std::make_unique<QLockFile>(
        QDir(folder).filePath(QString::fromStdString(kRequestFileName) + QStringLiteral(".lock")));
    // A lock left by a Quillcast that ended without removing it is taken over; one whose
    // owner still runs is never stale.
    lock->setStaleLockTime(0);
    inUse = false;
    if (lock->tryLock(0))
        return lock;
    inUse = lock->error() == QLockFile::LockFailedError;
    return nullptr;
}

QString RequestFileInUseMessage(const QString& folder) {
    return QStringLiteral(
               "Another Quillcast is already pinging from the folder %1, where it writes its "
               "request file %2. Two of them in one folder would send each other's requests.\n\n"
               "Quit this one? (Start it from another folder to run both.)")
        .arg(QDir::toNativeSeparators(folder), QString::fromStdString(kRequestFileName));
}
