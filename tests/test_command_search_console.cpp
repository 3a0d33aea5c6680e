// SPDX-License-Identifier: MIT
// `quillcast ping` with a Search Console key, and `quillcast sitemaps`, run as a script runs
// them: the blog is a loopback site, Search Console and its token endpoint a stand-in that
// checks every assertion and bearer token. The token never shows in any output or file.
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "program_run.h"
#include "search_console_peer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestCommandSearchConsole : public QObject {
    Q_OBJECT
    QTemporaryDir site_;
    LoopbackPeer blogPeer_{site_.path()};
    SearchConsolePeer console_;
    std::unique_ptr<QTemporaryDir> home_;
    QString outputs_; // everything the case's runs printed, searched for tokens
    // What the stand-in had logged when the case began: each case counts from there alone.
    int problemsBefore_ = 0;
    int tokensBefore_ = 0;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(blogPeer_.port()); }
    QString blog() const { return base() + u'/'; }
    QString keyFile() const { return home_->filePath(QStringLiteral("sa-key.json")); }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(site_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void sitemap(const QString& name, const QStringList& pages) {
        QByteArray xml = "<?xml version=\"1.0\"?>\n"
                         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        for (const QString& page : pages) {
            xml += "<url><loc>" + (base() + page).toUtf8() + "</loc><lastmod>" + now.toUtf8() +
                   "</lastmod></url>\n";
            write(page.mid(1), "<html><head><title>A post</title></head><body></body></html>");
        }
        write(name, xml + "</urlset>\n");
    }
    // The key in the settings, with the stand-in as the API; an XML-RPC endpoint on the blog's
    // peer, so that the runs without the key still have something to send.
    void settings(bool withKey, const QString& form = {}) {
        UserSettings settings;
        settings.endpoints = std::vector<std::string>{blogPeer_.entry("/RPC2")};
        if (withKey)
            settings.channels.searchConsoleKey = keyFile().toStdString();
        settings.channels.searchConsolePropertyForm = form.toStdString();
        settings.channels.searchConsoleApi = console_.api().toStdString();
        SettingsStore(home_->filePath(QStringLiteral("config/quillcast"))).save(settings);
    }
    Finished run(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(ProgramEnvironment(*home_));
        process.start(QStringLiteral(QUILLCAST_PROGRAM), arguments);
        Finished finished = FinishProgram(process);
        outputs_ += finished.out.join(u'\n') + finished.err;
        return finished;
    }
    Finished ping(const QStringList& extra) {
        return run(QStringList{"ping", "--interval", "0", "--min-gap", "0"} + extra +
                   QStringList{blog()});
    }
    // The API requests since the count given.
    QList<QJsonObject> apiRequests(int since) const {
        QList<QJsonObject> list;
        const auto all = console_.requests();
        for (int i = since; i < all.size(); ++i) {
            if (all[i][u"method"].toString() != QLatin1String("POST"))
                list.append(all[i]);
        }
        return list;
    }
    int seen() const { return static_cast<int>(console_.requests().size()); }
    // The stand-in's problems since the case began.
    QStringList problems() const { return console_.problems().mid(problemsBefore_); }

private slots:
    void initTestCase() {
        QVERIFY2(blogPeer_.running() && console_.running(), "a loopback peer did not start");
    }
    // Each case begins with a home of its own (settings, store, key file), a blog site holding
    // only its robots.txt and one sitemap, and the stand-in answering as it does by default.
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        QVERIFY(QDir(site_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(site_.path()));
        outputs_.clear();
        problemsBefore_ = static_cast<int>(console_.problems().size());
        tokensBefore_ = static_cast<int>(console_.tokens().size());
        QVERIFY(SearchConsolePeer::writeKeyFile(keyFile(),
                                                QJsonDocument(console_.keyObject()).toJson()));
        write(QStringLiteral("robots.txt"), "User-agent: *\n");
        sitemap(QStringLiteral("sitemap.xml"), {QStringLiteral("/post-1")});
        console_.setAnswers({});
    }

    // A blog with changed pages gets its sitemap submitted once; with nothing changed, nothing
    // goes; the store keeps Google's answer beside the others.
    void changedBlogSubmitsItsSitemap() {
        settings(true);
        int before = seen();
        Finished first = ping({"--changed"});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        auto requests = apiRequests(before);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0][u"method"].toString(), QStringLiteral("PUT"));
        QCOMPARE(requests[0][u"property"].toString(), blog());
        QCOMPARE(requests[0][u"sitemap"].toString(), base() + QStringLiteral("/sitemap.xml"));
        QVERIFY2(first.out.filter(QStringLiteral("Successfully")).filter(blog()).size() >= 2,
                 qPrintable(first.out.join(u'\n')));

        before = seen();
        const Finished unchanged = ping({"--changed"});
        QCOMPARE(unchanged.status, 0);
        QCOMPARE(apiRequests(before).size(), 0);

        const Finished history = run({"history", "--json"});
        QCOMPARE(history.status, 0);
        QList<QJsonObject> submits;
        for (const QString& line : history.out) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object[u"channel"].toString() == QLatin1String("searchconsole"))
                submits.append(object);
        }
        QCOMPARE(submits.size(), 1);
        QCOMPARE(submits[0][u"target"].toString(), blog());
        QVERIFY(submits[0][u"accepted"].toBool());
        const Finished targets = run({"targets"});
        QVERIFY2(targets.out.join(u'\n').contains(blog()), qPrintable(targets.out.join(u'\n')));
        QCOMPARE(problems(), QStringList());
    }

    // An index is submitted as the index, not its children; without --changed the blog's
    // sitemap is found the same way and submitted, to the property in the form the settings
    // name, with one token for both blogs of the run.
    void indexIsSubmittedAsItself() {
        settings(true, QStringLiteral("domain"));
        write(QStringLiteral("robots.txt"),
              "Sitemap: " + (base() + QStringLiteral("/sitemap_index.xml")).toUtf8() + "\n");
        write(QStringLiteral("sitemap_index.xml"),
              "<?xml version=\"1.0\"?><sitemapindex "
              "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" +
                  (base() + QStringLiteral("/posts.xml")).toUtf8() +
                  "</loc></sitemap></sitemapindex>\n");
        sitemap(QStringLiteral("posts.xml"), {QStringLiteral("/post-2")});
        const int tokens = static_cast<int>(console_.tokens().size());
        int before = seen();
        Finished changed = ping({"--changed"});
        QVERIFY2(changed.status == 0, qPrintable(changed.err));
        auto requests = apiRequests(before);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0][u"sitemap"].toString(), base() + "/sitemap_index.xml");
        QCOMPARE(requests[0][u"property"].toString(), QStringLiteral("sc-domain:127.0.0.1"));

        before = seen();
        Finished plain = run({"ping", "--interval", "0", "--min-gap", "0", "--only",
                              "searchconsole", blog(), base() + QStringLiteral("/blog/")});
        QVERIFY2(plain.status == 0, qPrintable(plain.err + plain.out.join(u'\n')));
        QCOMPARE(apiRequests(before).size(), 2);
        QCOMPARE(console_.tokens().size(), tokens + 2); // one for each run
        QCOMPARE(problems(), QStringList());
    }

    // A sitemap robots.txt names twice is submitted once in a run, with --changed or without.
    void sitemapNamedTwiceIsSubmittedOnce() {
        settings(true);
        const QByteArray line =
            "Sitemap: " + (base() + QStringLiteral("/sitemap.xml")).toUtf8() + "\n";
        write(QStringLiteral("robots.txt"), line + line);
        for (const QStringList& extra :
             {QStringList{"--changed"}, QStringList{"--only", "searchconsole"}}) {
            const int before = seen();
            const Finished finished = ping(extra);
            QVERIFY2(finished.status == 0, qPrintable(finished.err + finished.out.join(u'\n')));
            QCOMPARE(apiRequests(before).size(), 1);
        }
        QCOMPARE(problems(), QStringList());
    }

    // Google's refusal is the run's: the line says why, the exit status is 1, and a property
    // given for the single address is the one asked.
    void refusalIsReported() {
        settings(true);
        // Every PUT is now answered with status 403 and an empty JSON object, until init() clears
        // the answers for the next slot.
        console_.setAnswers({{QStringLiteral("PUT"), QJsonArray{403, QStringLiteral("{}")}}});
        const Finished refused = ping(
            {"--only", "searchconsole", "--search-console-property", "sc-domain:myblog.example"});
        // Status 1 stands for a request that was refused; a key that cannot be used ends the run
        // with 2, as keysThatCannotBeUsedStopTheRun() checks.
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.out.join(u'\n').contains(
                     QStringLiteral("is not a user of the property sc-domain:myblog.example")),
                 qPrintable(refused.out.join(u'\n')));
    }

    // The dry run shows where the token would go and sends nothing, not even to the token
    // endpoint.
    void dryRunLeavesTheTokenOut() {
        settings(true);
        const int before = seen();
        const Finished dry = ping({"--dry-run", "--only", "searchconsole"});
        QCOMPARE(dry.status, 0);
        const QString text = dry.out.join(u'\n');
        QVERIFY2(text.contains(QStringLiteral("searchconsole PUT ") + console_.api() +
                               "/sites/http%3A%2F%2F127.0.0.1%3A" +
                               QString::number(blogPeer_.port()) + "%2F/sitemaps/"),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("  Authorization: Bearer …")));
        QCOMPARE(seen(), before);
        const Finished json = ping({"--dry-run", "--json", "--only", "searchconsole"});
        const QJsonObject object = QJsonDocument::fromJson(json.out.value(0).toUtf8()).object();
        QCOMPARE(object[u"headers"].toArray().first().toString(),
                 QStringLiteral("Authorization: Bearer …"));
    }

    void keysThatCannotBeUsedStopTheRun_data() {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("group-readable")
            << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
            << QJsonDocument(console_.keyObject()).toJson()
            << QStringLiteral("make it private with: chmod 600 ");
        QTest::newRow("not JSON") << int(QFile::ReadOwner | QFile::WriteOwner)
                                  << QByteArray("{not json")
                                  << QStringLiteral("is not a service-account key");
        // NAME.localhost is not taken for this computer, though libcurl would send it there: a
        // token_uri let through would reach the stand-in, and the count below would show it.
        QJsonObject clear = console_.keyObject();
        clear[u"token_uri"] =
            QString(console_.tokenUri())
                .replace(QStringLiteral("127.0.0.1"), QStringLiteral("oauth2.localhost"));
        QTest::newRow("token_uri plain http to another computer")
            << int(QFile::ReadOwner | QFile::WriteOwner) << QJsonDocument(clear).toJson()
            << QStringLiteral("its token_uri http://oauth2.localhost:");
    }
    void keysThatCannotBeUsedStopTheRun() {
        QFETCH(int, permissions);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QVERIFY(SearchConsolePeer::writeKeyFile(keyFile(), text, QFile::Permissions(permissions)));
        settings(true);
        const int before = seen();
        const int rpcBefore = static_cast<int>(blogPeer_.requests().size());
        for (const QStringList& command :
             {QStringList{"ping", blog()}, QStringList{"sitemaps", blog()}}) {
            const Finished refused = run(command);
            QCOMPARE(refused.status, 2);
            QVERIFY2(refused.err.contains(message), qPrintable(refused.err));
        }
        QCOMPARE(seen(), before);
        QCOMPARE(static_cast<int>(blogPeer_.requests().size()), rpcBefore);
    }

    // Without a key, nothing of Search Console is read, sent or said.
    void withoutKeyNothingChanges() {
        settings(false);
        const int before = seen();
        const Finished plain = ping({"--changed", "--json"});
        QCOMPARE(plain.status, 0);
        QCOMPARE(seen(), before);
        // Without this check the loop below would pass on a run that printed nothing.
        QVERIFY(!plain.out.isEmpty());
        for (const QString& line : plain.out)
            QVERIFY2(!line.contains(QStringLiteral("searchconsole")), qPrintable(line));
        const Finished usage = run({"sitemaps", blog()});
        QCOMPARE(usage.status, 2);
        QVERIFY2(usage.err.contains(QStringLiteral("there is no Search Console key")),
                 qPrintable(usage.err));
    }

    void sitemapsShowsWhatGoogleRead() {
        settings(true);
        const Finished text = run({"sitemaps", blog()});
        QVERIFY2(text.status == 0, qPrintable(text.err));
        QCOMPARE(text.out.value(0),
                 base() + QStringLiteral("/sitemap.xml (property ") + blog() + u')');
        const QString lines = text.out.join(u'\n');
        for (const char* expected :
             {"  last submitted:  20", "  last downloaded: 2026-12-1", "  pending:         no",
              "  warnings:        1", "  errors:          0", "  web: 12 submitted, 10 indexed"})
            QVERIFY2(lines.contains(QLatin1String(expected)), qPrintable(lines));

        const Finished json = run({"sitemaps", "--json", blog()});
        QCOMPARE(json.status, 0);
        const QJsonObject object = QJsonDocument::fromJson(json.out.value(0).toUtf8()).object();
        QCOMPARE(object[u"sitemap"].toString(), base() + QStringLiteral("/sitemap.xml"));
        QCOMPARE(object[u"pending"].toBool(true), false);
        QCOMPARE(object[u"contents"].toArray().first()[u"indexed"].toInt(), 10);
        QVERIFY(object[u"last_downloaded"].toString().startsWith(QStringLiteral("2026-12-14T")));

        console_.setAnswers({{QStringLiteral("GET"), QJsonArray{404, QStringLiteral("{}")}}});
        const Finished missing = run({"sitemaps", blog()});
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.out.join(u'\n').contains(
                     QStringLiteral("Search Console does not know this sitemap")),
                 qPrintable(missing.out.join(u'\n')));
        QCOMPARE(problems(), QStringList());
    }

    // Every token the stand-in gave: in no output of the runs that used one (submits, the
    // sitemaps' status, as text, JSON lines and CSV), and in no file the runs left (the store,
    // the settings, the CSV).
    void tokenIsNeverShownOrKept() {
        settings(true);
        QCOMPARE(ping({"--changed", "--json"}).status, 0);
        QCOMPARE(run({"sitemaps", blog()}).status, 0);
        QCOMPARE(run({"sitemaps", "--json", blog()}).status, 0);
        run({"ping", "--csv", home_->filePath(QStringLiteral("run.csv")), "--min-gap", "0",
             blog()});
        QVERIFY(console_.tokens().size() - tokensBefore_ >= 3);
        QStringList kept;
        QDirIterator all(home_->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext())
            kept << all.next();
        QVERIFY(kept.filter(QStringLiteral(".db")).size() >= 1);
        for (const QString& token : console_.tokens()) {
            QVERIFY2(!outputs_.contains(token), "a token was printed");
            for (const QString& path : kept) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY2(!file.readAll().contains(token.toUtf8()), qPrintable(path));
            }
        }
        // The key's text is in the key file alone.
        const QByteArray keyLine = console_.privateKey().split('\n').value(1);
        QVERIFY(!outputs_.contains(QString::fromUtf8(keyLine)));
    }
};

// The test needs an event loop but no windows, so it runs on a QCoreApplication and works without
// a display.
QTEST_GUILESS_MAIN(TestCommandSearchConsole)
#include "test_command_search_console.moc"
