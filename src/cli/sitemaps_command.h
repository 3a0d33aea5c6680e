// SPDX-License-Identifier: MIT
// `quillcast sitemaps ADDRESS`: what Search Console says of each of the blog's sitemaps.
#pragma once

#include <QStringList>

struct CommandContext;

// Runs the command with the arguments after its name and returns its exit status: 0 when every
// sitemap's status came, 1 when one did not or the sitemaps could not be found, 2 for a command
// line or a key that cannot be used.
int RunSitemapsCommand(const QStringList& arguments, CommandContext& context);

QString SitemapsUsage();
