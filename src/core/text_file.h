// SPDX-License-Identifier: MIT
// Text files as lists of lines: read with any line ending, written with CR LF and atomically.
#pragma once

#include <string>
#include <vector>

class QIODevice;

// Splits text at CR LF, lone LF and lone CR; a final line ending does not start a new line.
std::vector<std::string> SplitLines(const std::string& text);
// Writes each line followed by CR LF.
void WriteLines(QIODevice& device, const std::vector<std::string>& lines);
// Replaces the file at path by the lines, or leaves it as it was and throws FileError
// "Cannot create file PATH".
void SaveLinesToFile(const std::string& path, const std::vector<std::string>& lines);
// The whole file; throws FileError "Cannot open file PATH" when it cannot be read.
std::string ReadWholeFile(const std::string& path);
