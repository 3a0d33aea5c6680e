// SPDX-License-Identifier: MIT
// What Quillcast remembers between starts, in a temporary store.
#include "core/errors.h"
#include "core/settings/user_settings.h"
#include "core/text/blog_list.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Checks SettingsStore against real files in one temporary folder. Apart from the default-location
// test, the tests give their stores paths of their own there, so no test reads what another left.
// A test either saves through a store or puts raw INI text at its settingsPath() with write(),
// then judges what load() returns and what it puts in the problem string. Everything() is the
// sample that the round trip compares field by field and that later replaces a rejected file.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    static UserSettings Everything() {
        UserSettings settings;
        settings.xmlInterval = QStringLiteral("2500");
        // Not a number on purpose: the intervals are kept as text, and the round trip expects this
        // one back exactly as typed.
        settings.webInterval = QStringLiteral("x1");
        settings.endpoints = std::vector<std::string>{"rpc.example.com/ping", "https://b.example/"};
        settings.channels.extendedPing = true;
        settings.channels.indexNowKey = "key-12345678";
        settings.channels.indexNowEngine = "http://127.0.0.1:8080";
        settings.channels.webSubHub = "https://hub.example/";
        settings.channels.indexNowKeyLocation = "https://b.example/keys/key-12345678.txt";
        settings.changedOnly = true;
        // The low end of the accepted 0 to 1000, so a stored zero must come back as zero and not
        // be taken for a missing value.
        settings.watchedPages = 0;
        // printf %s token | sha256sum
        settings.listenHookDigest =
            "3c469e9d6c5875d37a43f353d4f88e61fcf812c66eee3457465a40b0da4153e0";
        settings.listenIntervalSeconds = 5;
        return settings;
    }

    // The folder is made first because a store that has saved nothing may not have one yet.
    // Truncating drops any earlier text, and the file is closed on return, so a following load
    // sees all of it. A QVERIFY failing here leaves only this helper: the test is marked failed,
    // but its caller runs on.
    void write(SettingsStore& store, const QByteArray& text) {
        QFile file(store.settingsPath());
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Must come before any store is built without a path: it moves the standard locations to
        // test folders, away from the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
    }

    void defaultStoreIsTheTestFolder() {
        QCoreApplication::setApplicationName(QStringLiteral("quillcast"));
        SettingsStore store;
        QVERIFY(store.settingsPath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
        // The check above would also hold for the user's real folder; this one shows that test
        // mode took effect.
        QVERIFY(store.settingsPath().contains(QStringLiteral("qttest")));
    }

    void nothingStoredGivesDefaults() {
        SettingsStore store(dir_.filePath(QStringLiteral("none")));
        std::string problem;
        const UserSettings settings = store.load(&problem);
        QVERIFY(problem.empty());
        QVERIFY(!settings.xmlInterval && !settings.endpoints);
        QVERIFY(settings.channels.indexNowKey.empty());
        QCOMPARE(settings.watchedPages, kDefaultWatchedPages);
        QVERIFY(!store.hasBlogList());
    }

    void everythingSurvivesARoundTrip() {
        SettingsStore store(dir_.filePath(QStringLiteral("round")));
        store.save(Everything());
        std::string problem;
        const UserSettings back = store.load(&problem);
        QVERIFY2(problem.empty(), problem.c_str());
        const UserSettings expected = Everything();
        QCOMPARE(back.xmlInterval, expected.xmlInterval);
        QCOMPARE(back.webInterval, expected.webInterval);
        QCOMPARE(back.endpoints, expected.endpoints);
        QCOMPARE(back.channels.extendedPing, true);
        QCOMPARE(back.channels.indexNowKey, expected.channels.indexNowKey);
        QCOMPARE(back.channels.indexNowEngine, expected.channels.indexNowEngine);
        QCOMPARE(back.channels.webSubHub, expected.channels.webSubHub);
        QCOMPARE(back.channels.indexNowKeyLocation, expected.channels.indexNowKeyLocation);
        QCOMPARE(back.changedOnly, true);
        QCOMPARE(back.watchedPages, std::size_t(0));
        QCOMPARE(back.listenHookDigest, expected.listenHookDigest);
        QCOMPARE(back.listenIntervalSeconds, 5);

        // An emptied endpoint list stays empty, rather than falling back to the built-in one.
        UserSettings none = expected;
        none.endpoints = std::vector<std::string>{};
        store.save(none);
        // Looks whether the list is set before looking into it: unset means nothing was stored,
        // set but empty means the user emptied it.
        QVERIFY(store.load().endpoints && store.load().endpoints->empty());
    }

    void blogListKeepsItsFeeds() {
        SettingsStore store(dir_.filePath(QStringLiteral("blogs")));
        store.saveBlogList({QStringLiteral("a.com http://a.com/rss"), QStringLiteral("b.com"),
                            QStringLiteral("ü.example")});
        QVERIFY(store.hasBlogList());
        const BlogList list = LoadBlogList(store.blogListPath().toStdString());
        QCOMPARE(list.entries, (QStringList{"a.com http://a.com/rss", "b.com", "ü.example"}));
    }

    // Each row pairs the file's text with a fragment the message must contain. The row's name also
    // becomes its store's path, so names must stay unique.
    void unreadableFileIsReportedOnceAndSetAside_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("bad key") << QByteArray("[channels]\nindexNowKey=short\n") << "IndexNow key";
        QTest::newRow("bad key location")
            << QByteArray("[channels]\nindexNowKeyLocation=ftp://b.example/k.txt\n")
            << "indexNowKeyLocation";
        QTest::newRow("bad endpoint")
            << QByteArray("[endpoints]\nlist=a.example, bad entry\n") << "Line 2";
        // One past the upper limit of 1000.
        QTest::newRow("bad watched pages")
            << QByteArray("[run]\nwatchedPages=1001\n") << "from 0 to 1000";
        // The listener's settings keep the hook token's digest, never the token itself.
        QTest::newRow("hook token in the clear")
            << QByteArray("[listen]\nhookTokenSha256=s3cret-token\n") << "SHA-256 digest";
        QTest::newRow("bad reading interval")
            << QByteArray("[listen]\nreadingInterval=-5\n") << "from 0 to 86400";
        QTest::newRow("folder") << QByteArray() << "not a regular file";
    }
    void unreadableFileIsReportedOnceAndSetAside() {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        SettingsStore store(dir_.filePath(QString::fromLatin1(QTest::currentDataTag())));
        // Empty text stands for the folder row: a directory is made where the settings file
        // belongs.
        if (text.isEmpty())
            QVERIFY(QDir().mkpath(store.settingsPath()));
        else
            write(store, text);
        store.saveBlogList({QStringLiteral("kept.example")});

        std::string problem;
        const UserSettings settings = store.load(&problem);
        // One bad value rejects the whole file. With "a.example, bad entry" even the good first
        // endpoint is dropped, and the list is left unset.
        QVERIFY(settings.channels.indexNowKey.empty() && !settings.endpoints);
        const QString message = QString::fromStdString(problem);
        QVERIFY2(message.contains(store.settingsPath()) && message.contains(why),
                 qPrintable(message));
        // exists() is true for directories too, so this also covers the folder row.
        QVERIFY(QFileInfo::exists(store.settingsPath() + QStringLiteral(".unreadable")));

        // Replaced at the next save; the blog list is untouched.
        store.save(Everything());
        problem.clear();
        QCOMPARE(store.load(&problem).channels.indexNowKey, std::string("key-12345678"));
        QVERIFY(problem.empty());
        QCOMPARE(LoadBlogList(store.blogListPath().toStdString()).entries,
                 QStringList{QStringLiteral("kept.example")});
    }

    // Both stores load before either saves, so b still has an empty key when it is saved last.
    // Writing all of b would erase the key saved from a; only what b changed may reach the file.
    void twoWindowsKeepEachOthersChanges() {
        SettingsStore first(dir_.filePath(QStringLiteral("two")));
        SettingsStore second(dir_.filePath(QStringLiteral("two")));
        UserSettings a = first.load();
        UserSettings b = second.load();
        a.channels.indexNowKey = "key-12345678";
        first.save(a);
        b.xmlInterval = QStringLiteral("2500");
        b.skipDead = true;
        second.save(b); // closing the second window keeps the first one's key
        // A third store reads the file afresh, so nothing the first two hold in memory can hide a
        // loss.
        const UserSettings both = SettingsStore(dir_.filePath(QStringLiteral("two"))).load();
        QCOMPARE(both.channels.indexNowKey, std::string("key-12345678"));
        QCOMPARE(both.xmlInterval, std::optional<QString>(QStringLiteral("2500")));
        QVERIFY(both.skipDead);
    }

    void everyUnreadableCopyIsKept() {
        SettingsStore store(dir_.filePath(QStringLiteral("copies")));
        // Both rounds use the same path. The first load moves its file to ".unreadable"; the
        // second finds that name taken and must use ".unreadable.2" instead of overwriting the
        // earlier copy.
        for (const QByteArray engine : {"ftp://first", "ftp://second"}) {
            write(store, "[channels]\nindexNowEngine=" + engine + "\n");
            // The command reads without touching the file; the window sets it aside.
            QVERIFY_THROWS_EXCEPTION(InputError, store.read());
            QVERIFY(QFileInfo::exists(store.settingsPath()));
            std::string problem;
            store.load(&problem);
            // The message quotes the key and the rejected value, so the user can find the entry.
            QVERIFY2(QString::fromStdString(problem).contains(
                         QStringLiteral("channels/indexNowEngine = \"%1\"")
                             .arg(QString::fromLatin1(engine))),
                     problem.c_str());
        }
        QFile first(store.settingsPath() + QStringLiteral(".unreadable"));
        QFile second(store.settingsPath() + QStringLiteral(".unreadable.2"));
        QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        QVERIFY(first.readAll().contains("ftp://first"));
        QVERIFY(second.readAll().contains("ftp://second"));
    }
};

// Nothing here needs a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
