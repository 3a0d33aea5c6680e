// SPDX-License-Identifier: MIT
// Reading a log's files with read(2) into one buffer, and zlib's inflate for gzip members.
#include "platform/access_log_files.h"

#include "core/errors.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines longer than this are counted as not parsed and passed over; the buffer never grows.
constexpr std::size_t kBufferBytes = 1 << 20;
// The first content bytes read for the fingerprint and to find the format.
constexpr std::size_t kPrefixBytes = 16 * 1024;
constexpr int kFormatLines = 20;

std::string ErrnoText() {
    return std::strerror(errno);
}

// Owns one descriptor and closes it on every way out of a round in ReadAccessLog, the early
// continues included. The negative result of a failed open is held but not closed.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A file's content, inflated when it is gzip (every member, as `gzip -c a b` writes them).
class ContentStream {
public:
    // The descriptor stays the caller's and must outlive the stream. Content is read from its
    // current offset, which for gzip has to be the start of the file.
    ContentStream(int fd, bool gzip, const std::string& path) : fd_(fd), gzip_(gzip), path_(path) {
        if (gzip_) {
            input_.reset(new unsigned char[kInput]);
            // 15 is zlib's largest window, and the added 16 makes it expect a gzip header and
            // trailer instead of zlib's own.
            if (inflateInit2(&zs_, 15 + 16) != Z_OK)
                throw FileError("The access log " + path_ +
                                " cannot be inflated: zlib could not start.");
            started_ = true;
        }
    }
    ~ContentStream() {
        if (started_)
            inflateEnd(&zs_);
    }
    ContentStream(const ContentStream&) = delete;
    ContentStream& operator=(const ContentStream&) = delete;

    // Up to size bytes into out; 0 at the end. Throws FileError when the file cannot be read or
    // is not valid gzip.
    std::size_t read(char* out, std::size_t size) {
        if (!gzip_)
            return readPlain(out, size);
        zs_.next_out = reinterpret_cast<unsigned char*>(out);
        zs_.avail_out = static_cast<uInt>(size);
        // Runs until some output exists or the content ends, because a result of 0 means the end
        // to the callers. Input that yields nothing yet, such as part of a header, leads to
        // another round; a partly filled out is returned at once.
        while (zs_.avail_out == size && !ended_) {
            if (zs_.avail_in == 0) {
                const ssize_t got = ::read(fd_, input_.get(), kInput);
                if (got < 0)
                    throw FileError("The access log " + path_ + " cannot be read: " + ErrnoText() +
                                    ".");
                if (got == 0) {
                    if (inMember_)
                        throw FileError("The access log " + path_ +
                                        " ends in the middle of its gzip data.");
                    ended_ = true;
                    break;
                }
                zs_.next_in = input_.get();
                zs_.avail_in = static_cast<uInt>(got);
            }
            inMember_ = true;
            const int status = inflate(&zs_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                inMember_ = false;
                // Readies zlib for a following member. Input already read but not used stays in
                // zs_, so a member that starts in the middle of the input buffer is picked up in
                // the next round.
                inflateReset(&zs_);
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                // Z_BUF_ERROR only says that no progress was possible with the input at hand, so
                // it is not treated as a failure and the loop goes on.
                throw FileError("The access log " + path_ + " is not valid gzip.");
            }
        }
        return size - zs_.avail_out;
    }

    // Passes over count bytes of content; false when the content is shorter.
    bool skip(std::uint64_t count) {
        if (!gzip_) {
            if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0)
                throw FileError("The access log " + path_ + " cannot be read: " + ErrnoText() +
                                ".");
            return true;
        }
        // Compressed data offers no jump to a content offset, so everything before it is inflated
        // again and dropped, 64 KiB at a time.
        std::unique_ptr<char[]> scratch(new char[64 * 1024]);
        while (count > 0) {
            const std::size_t got = read(scratch.get(), std::min<std::uint64_t>(count, 64 * 1024));
            if (got == 0)
                return false;
            count -= got;
        }
        return true;
    }

private:
    std::size_t readPlain(char* out, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(fd_, out, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw FileError("The access log " + path_ + " cannot be read: " + ErrnoText() +
                                ".");
        }
    }

    static constexpr std::size_t kInput = 256 * 1024;
    int fd_;
    bool gzip_;
    std::string path_;
    z_stream zs_{};
    bool started_ = false;
    bool ended_ = false;
    // True from the first input given to a member until its Z_STREAM_END; at the end of the file
    // it tells a cut-off member from a complete one.
    bool inMember_ = false;
    std::unique_ptr<unsigned char[]> input_;
};

// Goes by the first two bytes, not the name, so a gzip file without .gz is inflated as well. pread
// leaves the offset alone, and a file shorter than two bytes counts as plain.
bool StartsAsGzip(int fd) {
    unsigned char magic[2] = {};
    return ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// The first content bytes; the file's offset is back at its start after.
std::string ReadPrefix(int fd, bool gzip, const std::string& path) {
    std::string prefix(kPrefixBytes, '\0');
    std::size_t have = 0;
    // pread takes explicit offsets, so the descriptor's own offset stays at 0 for the
    // ContentStream that reads the file later; the gzip branch moves it and has to seek back.
    if (!gzip) {
        while (have < kPrefixBytes) {
            const ssize_t got =
                ::pread(fd, &prefix[have], kPrefixBytes - have, static_cast<off_t>(have));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw FileError("The access log " + path + " cannot be read: " + ErrnoText() + ".");
            if (got == 0)
                break;
            have += static_cast<std::size_t>(got);
        }
    } else {
        ContentStream stream(fd, true, path);
        while (have < kPrefixBytes) {
            const std::size_t got = stream.read(&prefix[have], kPrefixBytes - have);
            if (got == 0)
                break;
            have += got;
        }
        if (::lseek(fd, 0, SEEK_SET) < 0)
            throw FileError("The access log " + path + " cannot be read: " + ErrnoText() + ".");
    }
    prefix.resize(have);
    return prefix;
}

// Only lines ended by a line break count, since the prefix may stop in the middle of one. With no
// line break in the prefix, DetectLogFormat gets an empty list.
LogFormat FormatOf(const std::string& prefix) {
    std::vector<std::string_view> lines;
    std::string_view rest(prefix);
    while (static_cast<int>(lines.size()) < kFormatLines) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break;
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return DetectLogFormat(lines);
}

// Reads the file's lines from the stream's position, moving offset (the content offset) past
// each whole line as it is taken, so that a failure midway keeps what was read. A gzip file is
// complete: its last line counts without a line break; a plain file's unfinished last line
// waits for the next reading.
void ReadLines(ContentStream& stream, bool complete, std::uint64_t& offset, LogLineParser& parser,
               LogFileReport& report, const LogRecordSink& sink) {
    std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    LogRecord record;
    std::size_t have = 0;
    bool passingOver = false;
    // Blank lines, with or without a CR, are in no count, though the offset still moves past them.
    const auto take = [&](std::string_view line) {
        if (line.empty() || line == "\r")
            return;
        ++report.lines;
        if (parser.parse(line, record))
            sink(record);
        else
            ++report.unparsed;
    };
    for (;;) {
        // have is below kBufferBytes here, as a full buffer either loses its whole lines or is
        // dropped further down. A read of size 0 would return 0 and pass for the end.
        const std::size_t got = stream.read(buffer.get() + have, kBufferBytes - have);
        report.bytes += got;
        if (got == 0)
            break;
        have += got;
        std::size_t from = 0;
        // Still inside an overlong line: buffers without a line break are dropped whole, and
        // normal reading goes on after the first one found.
        if (passingOver) {
            const void* end = std::memchr(buffer.get(), '\n', have);
            if (end == nullptr) {
                offset += have;
                have = 0;
                continue;
            }
            from = static_cast<const char*>(end) - buffer.get() + 1;
            passingOver = false;
        }
        for (;;) {
            const void* end = std::memchr(buffer.get() + from, '\n', have - from);
            if (end == nullptr)
                break;
            const std::size_t at = static_cast<const char*>(end) - buffer.get();
            take(std::string_view(buffer.get() + from, at - from));
            from = at + 1;
        }
        // Only whole lines move the offset here. If the next read throws, the caller's offset,
        // held by reference, already stands behind the lines that were taken.
        offset += from;
        if (from == 0 && have == kBufferBytes) {
            // A line longer than the buffer: counted once, its bytes passed over.
            ++report.lines;
            ++report.unparsed;
            // Take a line of 1,500,000 bytes: the first 1,048,576 are dropped here. If one read
            // brings the rest, the line break is at index 451,424, from becomes 451,425, and the
            // offset has grown by 1,500,001 in total.
            passingOver = true;
            offset += have;
            have = 0;
            continue;
        }
        std::memmove(buffer.get(), buffer.get() + from, have - from);
        have -= from;
    }
    if (complete && have > 0 && !passingOver) {
        take(std::string_view(buffer.get(), have));
        offset += have;
    }
}

// The rotation number in a name of the form base.N or base.N.gz, or 0 for other names: with base
// access.log, access.log.3.gz gives 3 and sets gzipName, while access.log.old gives 0. A rotation
// numbered 0 is passed over as well.
std::uint64_t SuffixNumber(const std::string& name, const std::string& base, bool& gzipName) {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return 0;
    std::string rest = name.substr(base.size() + 1);
    gzipName = rest.size() > 3 && rest.compare(rest.size() - 3, 3, ".gz") == 0;
    if (gzipName)
        rest.resize(rest.size() - 3);
    // At most nine digits keep stoull within range and leave room for the doubling in
    // LogFilesOldestFirst.
    if (rest.empty() || rest.size() > 9 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stoull(rest);
}

} // namespace

// Lists the rotated files beside path from the highest number down, then path itself if it exists.
// A folder that cannot be opened just gives no rotated files.
std::vector<std::string> LogFilesOldestFirst(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = slash == std::string::npos ? "" : folder;
    std::vector<std::pair<std::uint64_t, std::string>> rotated;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            bool gzipName = false;
            const std::uint64_t number = SuffixNumber(name, base, gzipName);
            // The key sorts higher numbers first and, within one number, the gzip file first:
            // access.log.2.gz gets 5, access.log.2 gets 4, access.log.1 gets 2.
            if (number > 0)
                rotated.emplace_back(number * 2 + (gzipName ? 1 : 0), prefix + name);
        }
        ::closedir(dir);
    }
    std::sort(rotated.begin(), rotated.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> files;
    for (auto& entry : rotated)
        files.push_back(std::move(entry.second));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        files.push_back(path);
    return files;
}

// Reads the files oldest first and gives the parsed records to onRecord on the way. A FileError in
// one file goes into that file's report and the next file is still read; with no file at all it
// throws.
LogReading ReadAccessLog(const std::string& path, const std::vector<LogFileState>& previous,
                         const LogRecordSink& onRecord) {
    const std::vector<std::string> paths = LogFilesOldestFirst(path);
    if (paths.empty())
        throw FileError("The access log " + path + " cannot be read: " + ErrnoText() + ".");
    LogReading reading;
    std::vector<bool> taken(previous.size(), false);
    for (const std::string& name : paths) {
        LogFileReport report;
        report.path = name;
        const FileHandle file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
            // Not opened this time (permissions, say): its state waits for the next reading.
            report.error = "The access log " + name + " cannot be read: " + ErrnoText() + ".";
            for (const LogFileState& before : previous)
                if (before.path == name)
                    reading.states.push_back(before);
            reading.files.push_back(std::move(report));
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            report.error = "The access log " + name + " is not a file.";
            reading.files.push_back(std::move(report));
            continue;
        }
        FoundLogFile found;
        found.path = name;
        found.device = static_cast<std::uint64_t>(info.st_dev);
        found.inode = static_cast<std::uint64_t>(info.st_ino);
        found.sizeOnDisk = static_cast<std::uint64_t>(info.st_size);
        found.gzip = StartsAsGzip(file.get());
        LogFileState state;
        state.path = name;
        state.device = found.device;
        state.inode = found.inode;
        state.gzip = found.gzip;
        state.sizeOnDisk = found.sizeOnDisk;
        std::string prefix;
        try {
            prefix = ReadPrefix(file.get(), found.gzip, name);
        } catch (const FileError& error) {
            // Not read at all: the last reading's state of it stays as it was.
            report.error = error.what();
            // Here fstat has answered, so device and inode must match too: a different file now
            // under the same name does not take over the old position.
            for (const LogFileState& before : previous)
                if (before.path == name && before.device == found.device &&
                    before.inode == found.inode)
                    reading.states.push_back(before);
            reading.files.push_back(std::move(report));
            continue;
        }
        try {
            const LogFileStart start = PlanLogFile(found, prefix, previous, taken);
            report.change = start.change;
            report.format = FormatOf(prefix);
            // The fingerprint covers kLogFingerprintBytes, or the whole prefix when that is
            // shorter. fingerprintBytes keeps the length used, since a growing file can have a
            // longer prefix at the next reading.
            const std::string_view covered =
                std::string_view(prefix).substr(0, std::min(prefix.size(), kLogFingerprintBytes));
            state.fingerprint = LogFingerprint(covered);
            state.fingerprintBytes = covered.size();
            state.offset = start.offset;
            if (start.read) {
                ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
                ContentStream stream(file.get(), found.gzip, name);
                if (stream.skip(start.offset)) {
                    LogLineParser parser(report.format);
                    ReadLines(stream, found.gzip, state.offset, parser, report, onRecord);
                }
            }
        } catch (const FileError& error) {
            report.error = error.what();
        }
        // Also reached after a read error midway: the state then carries the offset that ReadLines
        // had got to, and the report carries both the counts and the error.
        reading.states.push_back(std::move(state));
        reading.files.push_back(std::move(report));
    }
    return reading;
}

// Loads the positions, reads, and saves the new ones last. If the reading throws, save is not
// called; otherwise onRecord has had its records before save runs.
LogReading ReadAccessLog(const std::string& path, LogPositions& positions,
                         const LogRecordSink& onRecord) {
    LogReading reading = ReadAccessLog(path, positions.load(path), onRecord);
    positions.save(path, reading.states);
    return reading;
}
