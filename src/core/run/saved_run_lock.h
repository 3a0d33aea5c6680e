// SPDX-License-Identifier: MIT
// One run of the saved blog list at a time: the hourly timer may fire while a run goes on.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <string>

struct SavedRunLock {
    std::unique_ptr<QLockFile> lock; // held for as long as it lives; null when not taken
    qint64 otherProcess = 0;         // set when another run holds it
    std::string problem;             // why no lock could be made, when that is so
};

// Takes the lock in the folder (the user's runtime folder). A lock left by a run that ended
// without removing it is taken over.
SavedRunLock LockSavedRun(const QString& folder);
