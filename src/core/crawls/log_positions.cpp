// SPDX-License-Identifier: MIT
// Matching a log's files now with the files of the last reading.
#include "core/crawls/log_positions.h"

#include <QByteArray>
#include <QCryptographicHash>

bool LogFileState::operator==(const LogFileState& other) const {
    return path == other.path && device == other.device && inode == other.inode &&
           gzip == other.gzip && sizeOnDisk == other.sizeOnDisk &&
           fingerprint == other.fingerprint && fingerprintBytes == other.fingerprintBytes &&
           offset == other.offset;
}

const char* LogFileChangeName(LogFileChange change) {
    switch (change) {
    case LogFileChange::New:
        return "new";
    case LogFileChange::Grown:
        return "grown";
    case LogFileChange::Unchanged:
        return "unchanged";
    case LogFileChange::Rotated:
        return "rotated";
    case LogFileChange::Truncated:
        return "truncated";
    }
    return "new";
}

std::string LogFingerprint(std::string_view bytes) {
    return QCryptographicHash::hash(
               QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

LogFileStart PlanLogFile(const FoundLogFile& file, std::string_view prefix,
                         const std::vector<LogFileState>& previous, std::vector<bool>& taken) {
    const auto sameInode = [&](const LogFileState& state) {
        return state.device == file.device && state.inode == file.inode;
    };
    // The state whose first bytes this file begins with: the same inode first, then the one
    // that covered the most bytes. A state of an empty file matches its own inode only.
    std::size_t best = previous.size();
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const LogFileState& state = previous[i];
        if (taken[i])
            continue;
        bool matches = false;
        if (state.fingerprintBytes == 0)
            matches = sameInode(state) && state.path == file.path;
        else if (state.fingerprintBytes <= prefix.size())
            matches = LogFingerprint(prefix.substr(0, state.fingerprintBytes)) == state.fingerprint;
        if (!matches)
            continue;
        if (best == previous.size()) {
            best = i;
            continue;
        }
        const LogFileState& chosen = previous[best];
        if ((sameInode(state) && !sameInode(chosen)) ||
            (sameInode(state) == sameInode(chosen) &&
             state.fingerprintBytes > chosen.fingerprintBytes))
            best = i;
    }
    if (best == previous.size()) {
        // Same name and inode but other first bytes: the file was emptied and written anew.
        for (const LogFileState& state : previous)
            if (state.path == file.path && sameInode(state))
                return {LogFileChange::Truncated, 0, true};
        return {LogFileChange::New, 0, true};
    }
    taken[best] = true;
    const LogFileState& state = previous[best];
    const bool moved = !sameInode(state) || state.path != file.path;
    if (!file.gzip && file.sizeOnDisk < state.offset)
        return {LogFileChange::Truncated, 0, true};
    // A file that cannot have grown since: the same inode and size, or a plain file whose
    // every byte was read.
    const bool still =
        sameInode(state) && state.gzip == file.gzip &&
        (file.gzip ? file.sizeOnDisk == state.sizeOnDisk : file.sizeOnDisk == state.offset);
    if (still)
        return {moved ? LogFileChange::Rotated : LogFileChange::Unchanged, state.offset, false};
    return {moved ? LogFileChange::Rotated : LogFileChange::Grown, state.offset, true};
}
