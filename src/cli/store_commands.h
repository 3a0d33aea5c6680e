// SPDX-License-Identifier: MIT
// `quillcast history`, `quillcast targets` and `quillcast pages`: what the store holds, for
// scripts and people.
#pragma once

#include <QStringList>

#include <cstdio>

class PingStore;
class ReceivedPingRecords;

// Each runs its command with the arguments after its name and returns its exit status: 0, or 2
// for a command line it cannot use. history also lists the pings the listener received, from
// received (opened with the store) when it is given.
int RunHistoryCommand(const QStringList& arguments, PingStore& store, std::FILE* out,
                      std::FILE* err, ReceivedPingRecords* received = nullptr);
int RunTargetsCommand(const QStringList& arguments, PingStore& store, std::FILE* out,
                      std::FILE* err);
int RunPagesCommand(const QStringList& arguments, PingStore& store, std::FILE* out, std::FILE* err);

// The usage texts.
QString HistoryUsage();
QString TargetsUsage();
QString PagesUsage();
