// SPDX-License-Identifier: MIT
// `quillcast ping`: announces blogs without a window, for scripts.
#pragma once

#include "cli/command_context.h"

#include <QStringList>

// Runs the command with the arguments after "ping" and returns its exit status.
int RunPingCommand(const QStringList& arguments, CommandContext& context);
