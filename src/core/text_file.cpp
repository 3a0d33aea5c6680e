// SPDX-License-Identifier: MIT
#include "text_file.h"

#include "errors.h"

#include <QFile>
#include <QSaveFile>

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(text, start, at - start);
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
        start = at + 1;
    }
    if (start < text.size())
        lines.emplace_back(text, start);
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
    if (!file.commit())
        throw FileError("Cannot create file " + path);
}

std::string ReadWholeFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("Cannot open file " + path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("Cannot open file " + path);
    return bytes.toStdString();
}
