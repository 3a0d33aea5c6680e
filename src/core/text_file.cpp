// SPDX-License-Identifier: MIT
#include "text_file.h"

#include "errors.h"

#include <QFile>
#include <QSaveFile>

// Turns text into lines and lines into files, and reads whole files as bytes or as a string.
// SaveLinesToFile passes its file to WriteLines; ReadWholeFile converts what ReadFileBytes
// returns.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::size_t start, std::size_t length) {
        lines.emplace_back(text, start, length);
    });
    return lines;
}

void WriteLines(QIODevice& device, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        device.write(line.data(), static_cast<qint64>(line.size()));
        device.write("\r\n", 2);
    }
}

void SaveLinesToFile(const std::string& path, const std::vector<std::string>& lines) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw FileError("Cannot create file " + path);
    WriteLines(file, lines);
    // The lines go to a temporary file that commit renames over path; leaving without a commit
    // discards it.
    if (!file.commit())
        throw FileError("Cannot create file " + path);
}

QByteArray ReadFileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("Cannot open file " + path);
    QByteArray bytes = file.readAll();
    // readAll returns whatever bytes it got, so only error() tells an empty file from a failed
    // read.
    if (file.error() != QFileDevice::NoError)
        throw FileError("Cannot open file " + path);
    return bytes;
}

std::string ReadWholeFile(const std::string& path) {
    return ReadFileBytes(path).toStdString();
}
