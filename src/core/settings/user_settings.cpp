// SPDX-License-Identifier: MIT
#include "core/settings/user_settings.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/indexnow.h"
#include "core/channels/search_console.h"
#include "core/channels/websub.h"
#include "core/errors.h"
#include "core/listen/deploy_hook.h"
#include "core/text/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <tuple>

namespace {

// Each key is a group and a name in the INI file, shared by readFile and save. After a key is
// renamed here, a value stored under the old one is no longer found and its setting falls back to
// the default.
const QString kIntervalXml = QStringLiteral("run/xmlInterval");
const QString kIntervalWeb = QStringLiteral("run/webInterval");
const QString kEndpoints = QStringLiteral("endpoints/list");
const QString kExtendedPing = QStringLiteral("channels/extendedPing");
const QString kIndexNowKey = QStringLiteral("channels/indexNowKey");
const QString kIndexNowEngine = QStringLiteral("channels/indexNowEngine");
const QString kWebSubHub = QStringLiteral("channels/webSubHub");
const QString kSkipDead = QStringLiteral("run/skipDead");
const QString kChangedOnly = QStringLiteral("run/changedOnly");
const QString kCheckPages = QStringLiteral("run/checkPages");
const QString kWatchedPages = QStringLiteral("run/watchedPages");
const QString kIndexNowKeyLocation = QStringLiteral("channels/indexNowKeyLocation");
const QString kScKeySetting = QStringLiteral("channels/searchConsoleKey");
const QString kScFormSetting = QStringLiteral("channels/searchConsolePropertyForm");
const QString kScApiSetting = QStringLiteral("channels/searchConsoleApi");
const QString kListenHookDigest = QStringLiteral("listen/hookTokenSha256");
const QString kListenInterval = QStringLiteral("listen/readingInterval");
const QString kCrawlLogs = QStringLiteral("crawls/logs");

// Keeps an absent key (nullopt) apart from a stored empty text, a difference that save preserves
// by removing the key for nullopt.
std::optional<QString> TextValue(const QSettings& store, const QString& key) {
    if (!store.contains(key))
        return std::nullopt;
    return store.value(key).toString();
}

// toUInt clears whole for empty text, a sign of minus, a fraction or a number too large for uint,
// so "-1" and "2.5" are refused like a count over the limit, while " 20 " is trimmed first. The
// InputError gets the file and key added by checked in readFile.
std::size_t WatchedPagesValue(const QString& text) {
    bool whole = false;
    const uint pages = text.trimmed().toUInt(&whole);
    if (!whole || pages > kMaxWatchedPages)
        throw InputError("the number of undated pages to watch must be a whole number from 0 to " +
                         std::to_string(kMaxWatchedPages));
    return pages;
}

// The limit is compared while the number is still unsigned, before the cast, so that 4000000000 is
// refused instead of turning into a negative int.
int ListenIntervalValue(const QString& text) {
    bool whole = false;
    const uint seconds = text.trimmed().toUInt(&whole);
    if (!whole || seconds > static_cast<uint>(kMaxListenIntervalSeconds))
        throw InputError("the time between two readings of a blog must be a whole number of "
                         "seconds from 0 to " +
                         std::to_string(kMaxListenIntervalSeconds));
    return static_cast<int>(seconds);
}

} // namespace

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {
    // Qt builds this location from the application's organization and name, so both must be set
    // before a store is made without a folder.
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString SettingsStore::settingsPath() const {
    return QDir(folder_).filePath(QStringLiteral("quillcast.ini"));
}

QString SettingsStore::blogListPath() const {
    return QDir(folder_).filePath(QStringLiteral("blogs.txt"));
}

// Looks only for the file, so a list saved with no lines still counts as a list.
bool SettingsStore::hasBlogList() const {
    return QFileInfo::exists(blogListPath());
}

// mkpath also makes missing parent folders and succeeds when the folder is already there, so this
// can run before every write.
void SettingsStore::makeFolder() const {
    if (!QDir().mkpath(folder_))
        throw FileError("Cannot create the settings folder " + folder_.toStdString());
}

// Starts from the defaults and replaces what the file holds; no file at all simply gives the
// defaults. A file that cannot be used raises InputError, the one error load recovers from. It
// leaves known_ alone, so a failed reading does not disturb what save compares with.
UserSettings SettingsStore::readFile() {
    const QString path = settingsPath();
    const std::string file = path.toStdString();
    UserSettings settings;
    if (!QFileInfo::exists(path))
        return settings;
    if (!QFileInfo(path).isFile())
        throw InputError("The settings file " + file + " cannot be used: it is not a regular file");
    // Opened only for the system's own reason when reading fails; QSettings reports no more than a
    // status code.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw InputError("The settings file " + file +
                         " cannot be read: " + probe.errorString().toStdString());
    probe.close();
    QSettings store(path, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        throw InputError("The settings file " + file +
                         " cannot be used: it is not a settings file");

    // Each value is checked on its own, so that the message names the one at fault.
    const auto checked = [&](const QString& key, auto&& take) {
        try {
            take();
        } catch (const InputError& error) {
            // QSettings reads an unquoted value with commas as a list, for which toString would
            // give empty text; joining the list again lets the message show all of it.
            throw InputError("The settings file " + file + " cannot be used: " + key.toStdString() +
                             " = \"" + store.value(key).toStringList().join(u',').toStdString() +
                             "\": " + error.what());
        }
    };
    // The two intervals are kept as the text found, without a check, so one that is not a number
    // does not make the whole file unusable.
    settings.xmlInterval = TextValue(store, kIntervalXml);
    settings.webInterval = TextValue(store, kIntervalWeb);
    checked(kEndpoints, [&] {
        // An absent key leaves endpoints unset, which save keeps apart from a list that is there
        // but empty.
        if (store.contains(kEndpoints)) {
            settings.endpoints =
                ParseEndpointList(store.value(kEndpoints).toStringList().join(u'\n').toStdString());
        }
    });
    // toBool takes empty text, "0" and "false" as false and any other text as true, so these flags
    // raise no error and need no check around them.
    settings.channels.extendedPing = store.value(kExtendedPing, false).toBool();
    settings.skipDead = store.value(kSkipDead, false).toBool();
    settings.changedOnly = store.value(kChangedOnly, false).toBool();
    // Unlike the three flags above, this one is on when the file does not mention it.
    settings.checkPages = store.value(kCheckPages, true).toBool();
    checked(kWatchedPages, [&] {
        if (store.contains(kWatchedPages))
            settings.watchedPages = WatchedPagesValue(store.value(kWatchedPages).toString());
    });
    // An absent key gives empty text here, so the settings read through this cannot tell absent
    // from empty.
    const auto text = [&store](const QString& key) {
        return store.value(key).toString().trimmed().toStdString();
    };
    // Empty text means not set and skips the check. The value is stored before it is checked,
    // which does no harm: an error leaves readFile and the half-filled settings are dropped with
    // it.
    checked(kIndexNowKey, [&] {
        settings.channels.indexNowKey = text(kIndexNowKey);
        if (!settings.channels.indexNowKey.empty())
            CheckIndexNowKey(settings.channels.indexNowKey);
    });
    checked(kIndexNowEngine, [&] {
        settings.channels.indexNowEngine = text(kIndexNowEngine);
        // The base is not used here; the call is made so that an InputError from it names this
        // key.
        if (!settings.channels.indexNowEngine.empty())
            IndexNowEngineBase(settings.channels.indexNowEngine);
    });
    checked(kIndexNowKeyLocation, [&] {
        settings.channels.indexNowKeyLocation = text(kIndexNowKeyLocation);
        if (!settings.channels.indexNowKeyLocation.empty())
            CheckIndexNowKeyLocation(settings.channels.indexNowKeyLocation);
    });
    checked(kWebSubHub, [&] {
        settings.channels.webSubHub = text(kWebSubHub);
        if (!settings.channels.webSubHub.empty())
            CheckWebSubHub(settings.channels.webSubHub);
    });
    // The key file is read when it is used; here only its path is kept.
    settings.channels.searchConsoleKey = text(kScKeySetting);
    checked(kScFormSetting, [&] {
        settings.channels.searchConsolePropertyForm = text(kScFormSetting);
        // Called for empty text too, unlike the checks above, so an absent key also goes through
        // it.
        PropertyFormNamed(settings.channels.searchConsolePropertyForm);
    });
    checked(kScApiSetting, [&] {
        settings.channels.searchConsoleApi = text(kScApiSetting);
        SearchConsoleApiBase(settings.channels.searchConsoleApi);
    });
    // What is kept is the text the check returns, not the text read; with an empty digest the
    // default stays.
    checked(kListenHookDigest, [&] {
        const std::string digest = text(kListenHookDigest);
        if (!digest.empty())
            settings.listenHookDigest = CheckedHookTokenDigest(digest, "the hook token's digest");
    });
    checked(kListenInterval, [&] {
        if (store.contains(kListenInterval))
            settings.listenIntervalSeconds =
                ListenIntervalValue(store.value(kListenInterval).toString());
    });
    // A single path is stored as plain text and comes back as a list of one. Blank entries are
    // dropped and the order is kept.
    for (const QString& log : store.value(kCrawlLogs).toStringList())
        if (!log.trimmed().isEmpty())
            settings.crawlLogs.push_back(log.trimmed().toStdString());
    return settings;
}

// What was read becomes the state save compares with. It is assigned only once readFile has
// returned, so an error leaves the earlier state in place.
UserSettings SettingsStore::read() {
    known_ = readFile();
    return known_;
}

// Like read, but an unusable file does not stop the program: it is renamed, the defaults are
// returned and problem, when given, receives the message. Errors other than InputError still pass
// through.
UserSettings SettingsStore::load(std::string* problem) {
    try {
        return read();
    } catch (const InputError& error) {
        // Set aside under a name of its own: an earlier copy is never replaced.
        const QString path = settingsPath();
        const QString aside = FreeNameBeside(path, QStringLiteral(".unreadable"));
        // A failed rename is no error here; the message then leaves out the part about the kept
        // file.
        const bool moved = QFile::rename(path, aside);
        if (problem) {
            *problem = WithFullStop(error.what()) + " Quillcast starts with its default settings" +
                       (moved ? " and keeps the old file as " + aside.toStdString() : "");
        }
        // With the old file out of the way nothing is stored, so the next save must compare with
        // the defaults and write whatever differs from them.
        known_ = UserSettings();
        return known_;
    }
}

// Writes only the settings that differ from known_, so a key changed on disk by someone else
// survives unless it was changed here too. If only skipDead went from false to true since the
// reading, run/skipDead alone is set. Call read or load first: otherwise the comparison is with
// the defaults, and a setting put back to its default is not written over the file's value.
void SettingsStore::save(const UserSettings& settings) {
    const QString path = settingsPath();
    makeFolder();
    QSettings store(path, QSettings::IniFormat);
    // QSettings merges what is set here into the file as it is on disk now.
    const auto put = [&store](const QString& key, const auto& now, const auto& before,
                              const auto& value) {
        // The comparison uses the settings' own types, while value is the form QSettings can
        // store, such as a QString for a std::string.
        if (!(now == before))
            store.setValue(key, value);
    };
    const auto putOptional = [&store](const QString& key, const std::optional<QString>& now,
                                      const std::optional<QString>& before) {
        if (now == before)
            return;
        // Removing the key makes the next reading give nullopt again; storing empty text would
        // not.
        if (now)
            store.setValue(key, *now);
        else
            store.remove(key);
    };
    putOptional(kIntervalXml, settings.xmlInterval, known_.xmlInterval);
    putOptional(kIntervalWeb, settings.webInterval, known_.webInterval);
    if (settings.endpoints != known_.endpoints) {
        if (settings.endpoints) {
            QStringList entries;
            for (const auto& entry : *settings.endpoints)
                entries.append(QString::fromStdString(entry));
            // Stored as a list, which readFile joins with line breaks before parsing it; an empty
            // list is stored too, not removed.
            store.setValue(kEndpoints, entries);
        } else {
            store.remove(kEndpoints);
        }
    }
    const ChannelSettings& now = settings.channels;
    const ChannelSettings& before = known_.channels;
    put(kExtendedPing, now.extendedPing, before.extendedPing, now.extendedPing);
    put(kIndexNowKey, now.indexNowKey, before.indexNowKey, QString::fromStdString(now.indexNowKey));
    put(kIndexNowEngine, now.indexNowEngine, before.indexNowEngine,
        QString::fromStdString(now.indexNowEngine));
    put(kWebSubHub, now.webSubHub, before.webSubHub, QString::fromStdString(now.webSubHub));
    put(kIndexNowKeyLocation, now.indexNowKeyLocation, before.indexNowKeyLocation,
        QString::fromStdString(now.indexNowKeyLocation));
    for (const auto& [key, value, was] :
         {std::tuple{kScKeySetting, &now.searchConsoleKey, &before.searchConsoleKey},
          std::tuple{kScFormSetting, &now.searchConsolePropertyForm,
                     &before.searchConsolePropertyForm},
          std::tuple{kScApiSetting, &now.searchConsoleApi, &before.searchConsoleApi}})
        put(key, *value, *was, QString::fromStdString(*value));
    put(kSkipDead, settings.skipDead, known_.skipDead, settings.skipDead);
    put(kChangedOnly, settings.changedOnly, known_.changedOnly, settings.changedOnly);
    put(kCheckPages, settings.checkPages, known_.checkPages, settings.checkPages);
    // Cast to a type QVariant takes directly on every platform, whatever std::size_t is there;
    // readFile gets it back as text.
    put(kWatchedPages, settings.watchedPages, known_.watchedPages,
        static_cast<qulonglong>(settings.watchedPages));
    put(kListenHookDigest, settings.listenHookDigest, known_.listenHookDigest,
        QString::fromStdString(settings.listenHookDigest));
    put(kListenInterval, settings.listenIntervalSeconds, known_.listenIntervalSeconds,
        settings.listenIntervalSeconds);
    if (settings.crawlLogs != known_.crawlLogs) {
        QStringList logs;
        for (const std::string& log : settings.crawlLogs)
            logs.append(QString::fromStdString(log));
        // An absent key and an empty list read back the same, so the key is removed, unlike an
        // empty endpoint list.
        if (logs.isEmpty())
            store.remove(kCrawlLogs);
        else
            store.setValue(kCrawlLogs, logs);
    }
    // Writes to disk now, so that a failure shows in status; left to the destructor, it could no
    // longer be reported.
    store.sync();
    if (store.status() != QSettings::NoError)
        throw FileError("Cannot save the settings to " + path.toStdString());
    // Reached only after a successful write; after a failure the old state stays, and the next
    // save tries the same changes again.
    known_ = settings;
}

// Replaces the whole list, one UTF-8 entry per line with a line break after the last one too. An
// entry must hold no line break of its own, or it becomes two lines. No lines give an empty file,
// not a missing one.
void SettingsStore::saveBlogList(const QStringList& lines) const {
    makeFolder();
    QByteArray bytes;
    for (const auto& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    SaveBytesToFile(blogListPath().toStdString(), bytes);
}
