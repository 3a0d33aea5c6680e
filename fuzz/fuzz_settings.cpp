// SPDX-License-Identifier: MIT
// The settings file on arbitrary bytes: no crash, a refusal names the file, and what was read
// is read back the same once saved.
#include "core/errors.h"
#include "core/settings/user_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

bool operator==(const ChannelSettings& a, const ChannelSettings& b) {
    return a.extendedPing == b.extendedPing && a.indexNowKey == b.indexNowKey &&
           a.indexNowEngine == b.indexNowEngine && a.indexNowKeyLocation == b.indexNowKeyLocation &&
           a.webSubHub == b.webSubHub;
}

bool operator==(const UserSettings& a, const UserSettings& b) {
    return a.xmlInterval == b.xmlInterval && a.webInterval == b.webInterval &&
           a.endpoints == b.endpoints && a.channels == b.channels && a.skipDead == b.skipDead &&
           a.changedOnly == b.changedOnly;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // A folder of its own for each input: the settings library caches files by name.
    // On a RAM disk where there is one: a save syncs the file to the disk.
    static QTemporaryDir root(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/quillcast-fuzz-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/quillcast-fuzz-XXXXXX"));
    static unsigned long count = 0;
    const QString folder = root.filePath(QString::number(++count));
    QDir().mkpath(folder);
    SettingsStore store(folder);
    {
        QFile file(store.settingsPath());
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
                static_cast<qint64>(size))
            std::abort();
    }
    try {
        const UserSettings settings = store.read();
        SettingsStore copy(folder + QStringLiteral("/copy"));
        copy.save(settings);
        if (!(SettingsStore(folder + QStringLiteral("/copy")).read() == settings))
            std::abort();
    } catch (const InputError& error) {
        const std::string prefix = "The settings file " + store.settingsPath().toStdString();
        if (std::string(error.what()).rfind(prefix, 0) != 0)
            std::abort();
    }
    QDir(folder).removeRecursively();
    return 0;
}
