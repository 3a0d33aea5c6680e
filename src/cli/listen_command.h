// SPDX-License-Identifier: MIT
// `quillcast listen`: takes the pings of blog engines and the calls of deploy hooks for the
// listed blogs, records each before answering it, and reads and announces the blog at once.
// The server answers on a thread of its own; the readings run from the event loop's thread.
#pragma once

#include "core/listen/listen_server.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class QProcess;
class ReceivedPingRecords;
class SettingsStore;

struct ListenContext {
    SettingsStore* settings = nullptr;
    // Makes the server, answering each request with handler; statusLine answers GET /.
    std::function<std::unique_ptr<ListenServer>(ListenServer::Handler, std::string statusLine)>
        makeServer;
    // Opens a connection of its own to the store, to write. Throws StoreError.
    std::function<std::unique_ptr<ReceivedPingRecords>()> openStore;
    QString program; // the program each reading runs
    // Called on each reading's process before it starts.
    std::function<void(QProcess&)> prepareChild;
    // Set to the number of a signal that asks the command to stop (SIGINT, SIGTERM).
    const std::atomic_int* stopSignal = nullptr;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Runs the command with the arguments after "listen" until a stop signal, and returns its exit
// status: 0 once stopped, 2 for a command line or settings it cannot use, 1 when it could not
// listen or open the store. Needs a QCoreApplication.
int RunListenCommand(const QStringList& arguments, ListenContext& context);
