// SPDX-License-Identifier: MIT
// Text files as lists of lines: read with any line ending, written with CR LF and atomically.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

class QIODevice;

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
// Writes each line followed by CR LF.
void WriteLines(QIODevice& device, const std::vector<std::string>& lines);
// Replaces the file at path by the lines, or leaves it as it was and throws FileError
// "Cannot create file PATH".
void SaveLinesToFile(const std::string& path, const std::vector<std::string>& lines);
// The whole file; throws FileError "Cannot open file PATH" when it cannot be read.
QByteArray ReadFileBytes(const std::string& path);
std::string ReadWholeFile(const std::string& path);
