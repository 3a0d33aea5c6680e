// SPDX-License-Identifier: MIT
// The options of `quillcast listen`, read from its arguments.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// Where the listener binds its own socket when systemd passes none: the units' port.
inline constexpr std::uint16_t kDefaultListenPort = 8089;

struct ListenOptions {
    QStringList addresses; // the blogs, as `ping` takes them
    QString listFile;
    bool saved = false;
    std::string host = "127.0.0.1";
    std::uint16_t port = kDefaultListenPort; // 0: a free port
    int parallel = 4;                        // blogs read at once
    QString hookTokenFile;                   // empty: the digest of the settings, if any
    bool help = false;
};

// Reads the arguments that follow "listen". Throws UsageError.
ListenOptions ParseListenOptions(const QStringList& arguments);
// The usage text of `quillcast listen`.
QString ListenUsage();
