// SPDX-License-Identifier: MIT
// `quillcast crawls`: whether the search engines came for the pages announced, and how soon,
// from the blog's access logs, with the requests that claimed an engine from an address that is
// not its own shown apart.
#pragma once

#include "cli/command_context.h"

#include <QString>
#include <QStringList>

// Runs the command with the arguments after its name and returns its exit status: 0; 1 when
// a log or the store could not be read; 2 for a command line it cannot use.
int RunCrawlsCommand(const QStringList& arguments, CommandContext& context);

QString CrawlsUsage();
