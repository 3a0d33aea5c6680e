// SPDX-License-Identifier: MIT
#include "core/text/text_file.h"

#include "core/errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Converts text to and from lists of lines and moves whole files between memory and disk. Lines to
// be saved are first laid out in memory, then SaveBytesToFile passes them through WriteAllTo into
// a QSaveFile, whose commit replaces the target only after every byte was taken. Reading runs from
// OpenRegularFile, which hands over an open descriptor, to ReadRest, which collects chunks until
// the end, a limit or a cancel. ReadPrivateFile stands apart: it does its own checks and reading
// and throws InputError instead of FileError.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::size_t start, std::size_t length) {
        lines.emplace_back(text, start, length);
    });
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

void WriteLines(QIODevice& device, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        device.write(line.data(), static_cast<qint64>(line.size()));
        device.write("\r\n", 2);
    }
}

void WriteAllTo(QIODevice& device, const QByteArray& bytes, const std::string& name) {
    qsizetype written = 0;
    // A device may take fewer bytes than offered: with 10 bytes and a first write of 6, the next
    // one offers the 4 from offset 6. A step of 0 counts as failure too, since it would repeat the
    // loop without end.
    while (written < bytes.size()) {
        const qint64 step = device.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0) {
            const QString reason = device.errorString();
            throw FileError("Cannot create file " + name + ": " +
                            (reason.isEmpty() ? std::string("the data could not be written")
                                              : reason.toStdString()));
        }
        written += step;
    }
}

void SaveBytesToFile(const std::string& path, const QByteArray& bytes) {
    // Unbuffered, so that a failed write is seen here and not lost in a flush that commit()
    // does not check.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError("Cannot create file " + path + ": " + file.errorString().toStdString());
    try {
        WriteAllTo(file, bytes, path);
    } catch (const FileError&) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw FileError("Cannot create file " + path + ": " + file.errorString().toStdString());
}

void SaveLinesToFile(const std::string& path, const std::vector<std::string>& lines) {
    // WriteLines does not look at the results of its writes, so here it only fills a buffer in
    // memory; the writes to disk are the checked ones of SaveBytesToFile.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteLines(buffer, lines);
    buffer.close();
    SaveBytesToFile(path, bytes);
}

std::unique_ptr<QFile> OpenRegularFile(const std::string& path) {
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Cannot open file " + path);
    struct stat info {};
    // The check is on the open descriptor, not on the path, so it describes the very file that is
    // read afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileError("Cannot open file " + path + ": not a regular file");
    }
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle makes the QFile own the descriptor from here; when this open fails, it is
    // still ours to close.
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileError("Cannot open file " + path);
    }
    return file;
}

QByteArray ReadRest(QFile& file, const std::string& path, const CancelFlag* cancelled,
                    qint64 limit) {
    constexpr qint64 kChunk = qint64(4) << 20;
    QByteArray bytes;
    // The size only guides the reservation, as the file may change meanwhile; the loop ends on a
    // read of 0 bytes.
    qint64 expected = std::max<qint64>(file.size() - file.pos(), 0);
    if (limit >= 0)
        expected = std::min(expected, limit + 1);
    bytes.reserve(static_cast<qsizetype>(expected));
    for (;;) {
        if (cancelled && *cancelled)
            throw Cancelled();
        // With limit 10 and a file of 25 bytes, at most 11 are read before the loop ends here; a
        // result of 11 tells the caller that the limit was passed.
        if (limit >= 0 && bytes.size() > limit)
            return bytes;
        const auto at = bytes.size();
        const qint64 chunk = limit >= 0 ? std::min(kChunk, limit + 1 - at) : kChunk;
        bytes.resize(at + chunk);
        const qint64 read = file.read(bytes.data() + at, chunk);
        if (read < 0)
            throw FileError("Cannot open file " + path);
        bytes.resize(at + read);
        if (read == 0)
            return bytes;
    }
}

QByteArray ReadFileBytes(const std::string& path, const CancelFlag* cancelled) {
    const auto file = OpenRegularFile(path);
    return ReadRest(*file, path, cancelled);
}

std::string ReadWholeFile(const std::string& path) {
    return ReadFileBytes(path).toStdString();
}

QString FreeNameBeside(const QString& path, const QString& suffix) {
    QString name = path + suffix;
    // With the suffix .bak, a taken FILE.bak leads to FILE.bak.2, then FILE.bak.3; there is no .1.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + suffix + QStringLiteral(".%1").arg(n);
    return name;
}

QByteArray ReadPrivateFile(const std::string& path, const std::string& what, qint64 maxBytes,
                           const std::string& tooLarge) {
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    if (!info.exists())
        throw InputError(what + " cannot be read: it does not exist");
    if (!info.isFile())
        throw InputError(what + " cannot be read: it is not a regular file");
    if (info.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        throw InputError(what +
                         " can be read by other users, so it is not used; make it private "
                         "with: chmod 600 " +
                         path);
    // A file of exactly maxBytes passes. The message rounds down to whole KiB: 4096 gives 4.
    if (info.size() > maxBytes)
        throw InputError(what + " " + tooLarge + ": it is larger than " +
                         std::to_string(maxBytes >> 10) + " KiB");
    QFile handle(name);
    if (!handle.open(QIODevice::ReadOnly))
        throw InputError(what + " cannot be read: " + handle.errorString().toStdString());
    return handle.read(maxBytes + 1);
}
