// SPDX-License-Identifier: MIT
#include "core/user_settings.h"

#include "core/endpoint_list.h"
#include "core/errors.h"
#include "core/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Loads and saves the settings as an INI file, with the blog list as a text file in the same
// folder. load returns defaults when the file is missing, and when it is unusable also renames it
// and reports why; save rewrites the known keys from the settings it is given. The store remembers
// nothing but its folder, so load and save can be called in any order.
const QString kIntervalXml = QStringLiteral("run/xmlInterval");
const QString kIntervalWeb = QStringLiteral("run/webInterval");
const QString kEndpoints = QStringLiteral("endpoints/list");
const QString kExtendedPing = QStringLiteral("channels/extendedPing");
const QString kIndexNowKey = QStringLiteral("channels/indexNowKey");
const QString kIndexNowEngine = QStringLiteral("channels/indexNowEngine");
const QString kWebSubHub = QStringLiteral("channels/webSubHub");

// nullopt stands for a missing key; a stored empty text comes back as an empty string.
std::optional<QString> TextValue(const QSettings& store, const QString& key) {
    if (!store.contains(key))
        return std::nullopt;
    return store.value(key).toString();
}

} // namespace

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString SettingsStore::settingsPath() const {
    return QDir(folder_).filePath(QStringLiteral("quillcast.ini"));
}

QString SettingsStore::blogListPath() const {
    return QDir(folder_).filePath(QStringLiteral("blogs.txt"));
}

bool SettingsStore::hasBlogList() const {
    return QFileInfo::exists(blogListPath());
}

void SettingsStore::makeFolder() const {
    if (!QDir().mkpath(folder_))
        throw FileError("Cannot create the settings folder " + folder_.toStdString());
}

UserSettings SettingsStore::load(std::string* problem) const {
    UserSettings settings;
    const QString path = settingsPath();
    if (!QFileInfo::exists(path))
        return settings;
    // The one way out for each kind of unusable file. It returns fresh defaults rather than the
    // local settings, which may be half filled when a later value fails.
    const auto unreadable = [&](const std::string& why) {
        const QString aside = path + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an earlier copy under this name has to go first;
        // one copy is kept, the latest.
        QFile::remove(aside);
        const bool moved = QFile::rename(path, aside);
        if (problem) {
            *problem = "The settings file " + path.toStdString() + " could not be read (" + why +
                       "); Quillcast starts with its default settings" +
                       (moved ? " and keeps the old file as " + aside.toStdString() : "");
        }
        return UserSettings();
    };
    // exists() is true for a folder as well, so this is tested before anything is opened.
    if (!QFileInfo(path).isFile())
        return unreadable("it is not a regular file");
    // The probe supplies the system's reason for the message, which QSettings does not give.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return unreadable(probe.errorString().toStdString());
    probe.close();
    QSettings store(path, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        return unreadable("it is not a settings file");

    settings.xmlInterval = TextValue(store, kIntervalXml);
    settings.webInterval = TextValue(store, kIntervalWeb);
    // One bad value rejects the whole file: an InputError from the endpoint list also drops the
    // intervals read above.
    try {
        if (store.contains(kEndpoints)) {
            settings.endpoints =
                ParseEndpointList(store.value(kEndpoints).toStringList().join(u'\n').toStdString());
        }
        settings.channels.extendedPing = store.value(kExtendedPing, false).toBool();
        settings.channels.indexNowKey = store.value(kIndexNowKey).toString().toStdString();
        settings.channels.indexNowEngine = store.value(kIndexNowEngine).toString().toStdString();
        settings.channels.webSubHub = store.value(kWebSubHub).toString().toStdString();
        // Runs after all four channel values are filled in, since it is given them together.
        CheckChannelSettings(settings.channels);
    } catch (const InputError& error) {
        return unreadable(error.what());
    }
    return settings;
}

void SettingsStore::save(const UserSettings& settings) const {
    const QString path = settingsPath();
    // Comes before the store is opened, because the INI file needs its folder.
    makeFolder();
    QSettings store(path, QSettings::IniFormat);
    // Drops the keys of an earlier save. Without this, an interval or endpoint list that is now
    // unset would keep its old value in the file and return at the next load.
    store.clear();
    if (settings.xmlInterval)
        store.setValue(kIntervalXml, *settings.xmlInterval);
    if (settings.webInterval)
        store.setValue(kIntervalWeb, *settings.webInterval);
    if (settings.endpoints) {
        QStringList entries;
        for (const auto& entry : *settings.endpoints)
            entries.append(QString::fromStdString(entry));
        store.setValue(kEndpoints, entries);
    }
    // The channel values are written even when empty or false; load reads an empty text and a
    // missing key alike.
    store.setValue(kExtendedPing, settings.channels.extendedPing);
    store.setValue(kIndexNowKey, QString::fromStdString(settings.channels.indexNowKey));
    store.setValue(kIndexNowEngine, QString::fromStdString(settings.channels.indexNowEngine));
    store.setValue(kWebSubHub, QString::fromStdString(settings.channels.webSubHub));
    // sync forces the write now, so that status() below reports its result while the caller can
    // still be told.
    store.sync();
    if (store.status() != QSettings::NoError)
        throw FileError("Cannot save the settings to " + path.toStdString());
}

void SettingsStore::saveBlogList(const QStringList& lines) const {
    makeFolder();
    QByteArray bytes;
    // Every line gets its LF, including the last; no lines at all give empty content.
    for (const auto& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    SaveBytesToFile(blogListPath().toStdString(), bytes);
}
