// SPDX-License-Identifier: MIT
// Text files as lists of lines: read with any line ending, written with CR LF and atomically.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QFile;
class QIODevice;

// Set from another thread to end a long read early; the read then throws Cancelled.
using CancelFlag = std::atomic_bool;

// Calls onLine(start, length) for each line of text (a std::string or a QString), split at CR LF,
// lone LF and lone CR; a final line ending does not start a new line.
template <class Text, class Emit> void ForEachLine(const Text& text, Emit&& onLine) {
    using Size = decltype(text.size());
    const Size size = text.size();
    Size start = 0;
    for (Size at = 0; at < size; ++at) {
        if (text[at] != u'\r' && text[at] != u'\n')
            continue;
        onLine(start, at - start);
        if (text[at] == u'\r' && at + 1 < size && text[at + 1] == u'\n')
            ++at;
        start = at + 1;
    }
    if (start < size)
        onLine(start, size - start);
}

// Splits text into its lines as ForEachLine does.
std::vector<std::string> SplitLines(const std::string& text);
// The lines, each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);
// Writes each line followed by CR LF.
void WriteLines(QIODevice& device, const std::vector<std::string>& lines);
// Writes every byte to the device, or throws FileError "Cannot create file NAME: REASON" with
// the device's own reason ("No space left on device").
void WriteAllTo(QIODevice& device, const QByteArray& bytes, const std::string& name);
// Replaces the file at path by the bytes, atomically. Every write goes straight to the file and
// is checked, so a full disk or any other failure leaves the old file as it was and throws
// FileError "Cannot create file PATH: REASON". Every file Quillcast replaces goes through here
// (the settings file is QSettings' own, and the store of pings is SQLite's).
void SaveBytesToFile(const std::string& path, const QByteArray& bytes);
// SaveBytesToFile with each line followed by CR LF.
void SaveLinesToFile(const std::string& path, const std::vector<std::string>& lines);
// Opens a regular file for reading. Anything else (a FIFO, a device, a folder) is refused
// without waiting on it: FileError "Cannot open file PATH: not a regular file". A file that
// cannot be opened gives FileError "Cannot open file PATH".
std::unique_ptr<QFile> OpenRegularFile(const std::string& path);
// Reads the rest of the file, checking cancelled between chunks. With a limit, reads at most
// one byte past it, so that a file that grows while it is read cannot exhaust memory.
QByteArray ReadRest(QFile& file, const std::string& path, const CancelFlag* cancelled = nullptr,
                    qint64 limit = -1);
// The whole of a regular file, as OpenRegularFile and ReadRest give it.
QByteArray ReadFileBytes(const std::string& path, const CancelFlag* cancelled = nullptr);
std::string ReadWholeFile(const std::string& path);
// The bytes of a file that holds a secret (a key, a token), named in messages as what (for
// instance "The hook token file /etc/token"). Throws InputError when the file does not exist, is
// not a regular file, can be read by other users (as ssh refuses a private key that others can
// read: such a secret is no longer one), or is larger than maxBytes (tooLarge then says what it
// is not, as in "is not a hook token").
QByteArray ReadPrivateFile(const std::string& path, const std::string& what, qint64 maxBytes,
                           const std::string& tooLarge);
// PATH followed by suffix, or by suffix and ".N" with the first N that is free, so that a file
// set aside never replaces one set aside before.
QString FreeNameBeside(const QString& path, const QString& suffix);
