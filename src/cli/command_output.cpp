// SPDX-License-Identifier: MIT
#include "cli/command_output.h"

#include "core/text/terminal_text.h"

namespace {

// Writes text and flushes at once, so a closed pipe shows in the result of the very call that met
// it; Print adds the line break, and Tell makes its message terminal-safe before handing it on.
bool Write(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

} // namespace

bool Print(std::FILE* out, const std::string& line) {
    return Write(out, line + '\n');
}

bool PrintUsage(std::FILE* out, const QString& text) {
    return Write(out, text.toStdString());
}

bool Tell(std::FILE* err, const std::string& command, const std::string& message) {
    const std::string prefix = command.empty() ? "quillcast: " : "quillcast " + command + ": ";
    return Print(err, prefix + TerminalSafe(WithFullStop(message)));
}
