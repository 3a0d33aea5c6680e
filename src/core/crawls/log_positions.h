// SPDX-License-Identifier: MIT
// Where the reading of each file of an access log stopped, and how a file found now is matched
// with one read before: by a fingerprint of its first bytes (a rotated file keeps them under
// another name, and logrotate's gzip gives them a new inode) and by its inode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a file's content that its fingerprint covers: the first KiB, or all of a file
// shorter than that.
inline constexpr std::size_t kLogFingerprintBytes = 1024;

// One file of a log as its last reading left it.
struct LogFileState {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool gzip = false;
    std::uint64_t sizeOnDisk = 0; // the file's size then (compressed, for gzip)
    // Hex SHA-256 of the content's first fingerprintBytes bytes (inflated, for gzip).
    std::string fingerprint;
    std::uint64_t fingerprintBytes = 0;
    // Content bytes read, up to the end of the last whole line (inflated, for gzip).
    std::uint64_t offset = 0;

    bool operator==(const LogFileState& other) const;
};

// The file states of each log (named by the path given to --log), kept between readings. The
// store keeps them for the command; tests keep them in memory.
class LogPositions {
public:
    virtual ~LogPositions() = default;
    virtual std::vector<LogFileState> load(const std::string& log) = 0;
    virtual void save(const std::string& log, const std::vector<LogFileState>& files) = 0;
};

class MemoryLogPositions : public LogPositions {
public:
    std::vector<LogFileState> load(const std::string& log) override { return logs_[log]; }
    void save(const std::string& log, const std::vector<LogFileState>& files) override {
        logs_[log] = files;
    }

private:
    std::map<std::string, std::vector<LogFileState>> logs_;
};

// What became of a file since the last reading.
enum class LogFileChange {
    New,       // never read: read from its start
    Grown,     // the same file, longer: read from where the reading stopped
    Unchanged, // nothing to read
    Rotated,   // read before under another name or inode: read from where it stopped
    Truncated, // the same file with other content: read from its start
};

const char* LogFileChangeName(LogFileChange change);

// A file of a log as found now.
struct FoundLogFile {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool gzip = false;
    std::uint64_t sizeOnDisk = 0;
};

struct LogFileStart {
    LogFileChange change = LogFileChange::New;
    std::uint64_t offset = 0; // content bytes to pass over
    bool read = true;         // false: the file cannot hold anything new, leave it closed
};

// Hex SHA-256 of the bytes.
std::string LogFingerprint(std::string_view bytes);

// Where to start reading the found file, whose content begins with prefix (at least
// kLogFingerprintBytes of it, or all of a shorter file), given the states of the last reading.
// A state matched is marked in taken (sized as previous), so that it serves one file only; call
// it for the files oldest first.
LogFileStart PlanLogFile(const FoundLogFile& file, std::string_view prefix,
                         const std::vector<LogFileState>& previous, std::vector<bool>& taken);
