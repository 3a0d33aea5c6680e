// SPDX-License-Identifier: MIT
// The store of pings: what politeness reads from it, the take-over of the older ledger, the
// state of each target, files that cannot be used, several processes recording at once, and the
// pages of each blog.
#include "core/sources/blog_reading.h"
#include "core/sources/page_review.h"
#include "core/sources/page_waiting.h"
#include "core/store/politeness.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_ping_store.h"
#include "platform/sqlite_store_shared.h"
#include "size_limited_child.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Exercises the ping store on real SQLite files and in-memory databases, together with the rules
// that read from it. Most tests write through a SqlitePingStore and ask it again, often after
// closing and reopening it, because opening is what moves old versions on, drops old pings and
// takes over a ledger. Others put two stores, several threads or several processes on one file.
// For the processes this program starts itself again with --record, which main hands to
// RecordAsChild. This fixed time stands in for the present, so that ages and expiries come out the
// same in every run.
const QDateTime kNow(QDate(2026, 12, 14), QTime(18, 0), Qt::UTC);

// Fields not set here keep StoredPing's defaults, so a test of silence, of a stop or of a quiet
// time sets answered, stopped or quietUntil itself. Many tests rely on the default target t and
// blog b when they ask the store again.
StoredPing Ping(const QDateTime& time, bool accepted, const char* target = "t",
                const char* blog = "b") {
    StoredPing ping;
    ping.time = time;
    ping.target = target;
    ping.blog = blog;
    ping.accepted = accepted;
    ping.source = "command";
    return ping;
}

// A ping as the state rules read it: "a" accepted, "r" refused, "u" unanswered, "4" answered
// 404, "g" answered 410, "s" stopped by the user before its answer.
StoredPing Kind(char kind) {
    StoredPing ping = Ping(kNow, kind == 'a');
    // A stopped ping is unanswered too, so the rules have to look at stopped first or they would
    // count it as silence.
    ping.answered = kind != 'u' && kind != 's';
    ping.stopped = kind == 's';
    // Letters without a status of their own get 500, u and s included; what sets those two apart
    // from a refusal is the answered flag, not the status.
    ping.status = kind == '4' ? 404 : kind == 'g' ? 410 : kind == 'a' ? 200 : 500;
    return ping;
}

// Run as a child: records COUNT pings to PATH, printing each number once it is committed.
int RecordAsChild(const QString& path, int count, const QString& target) {
    // Opens a store of its own, so that several children on one file are separate writers. The
    // number of the ping serves as its blog. A problem on opening goes to the error output with
    // exit code 1, which threeProcessesRecordAtOnce shows when a child fails.
    SqlitePingStore store(path);
    std::string problem;
    store.open(QDateTime::currentDateTimeUtc(), &problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    for (int i = 1; i <= count; ++i) {
        store.record(Ping(QDateTime::currentDateTimeUtc(), true, target.toUtf8().constData(),
                          QByteArray::number(i).constData()));
        std::printf("%d\n", i);
        // Output to a pipe is buffered in blocks, and a killed process loses what is still in its
        // buffer. Flushing after each number lets the parent see a ping soon after its commit.
        std::fflush(stdout);
    }
    return 0;
}

// The first version's pings and facts, as that version made them.
const char* const kVersionOne =
    "CREATE TABLE pings (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, blog TEXT NOT NULL, "
    "target TEXT NOT NULL, channel TEXT NOT NULL DEFAULT '', accepted INTEGER NOT NULL, "
    "answered INTEGER NOT NULL DEFAULT 1, status INTEGER NOT NULL DEFAULT 0, reason TEXT NOT "
    "NULL DEFAULT '', ms INTEGER NOT NULL DEFAULT 0, slow_down INTEGER NOT NULL DEFAULT 0, "
    "quiet_until INTEGER, source TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX pings_by_time ON pings (time);"
    "CREATE TABLE facts (name TEXT PRIMARY KEY, value TEXT NOT NULL);";
// What the second version added: the pages and when they were accepted.
const char* const kVersionTwo =
    "CREATE TABLE pages (blog TEXT NOT NULL, url TEXT NOT NULL, date INTEGER, waiting INTEGER "
    "NOT NULL DEFAULT 0, PRIMARY KEY (blog, url)) WITHOUT ROWID;"
    "CREATE TABLE page_accepts (blog TEXT NOT NULL, url TEXT NOT NULL, channel TEXT NOT NULL, "
    "time INTEGER NOT NULL, PRIMARY KEY (blog, url, channel)) WITHOUT ROWID;"
    "INSERT INTO pages (blog, url, date, waiting) VALUES ('b', 'https://b.example/old', NULL, 0);";

// What the third version added: stopped pings and the sources read.
const char* const kVersionThree =
    "ALTER TABLE pings ADD COLUMN stopped INTEGER NOT NULL DEFAULT 0;"
    "DROP INDEX IF EXISTS pings_by_target;"
    "CREATE INDEX pings_by_target ON pings (target, time, accepted, stopped);"
    "CREATE TABLE sources (blog TEXT NOT NULL, url TEXT NOT NULL, PRIMARY KEY (blog, url)) "
    "WITHOUT ROWID;"
    "INSERT INTO sources (blog, url) VALUES ('b', 'https://b.example/sitemap.xml');";

// What the fourth version added: what looking at a page found.
const char* const kVersionFour = "ALTER TABLE pages ADD COLUMN state TEXT NOT NULL DEFAULT '';"
                                 "ALTER TABLE pages ADD COLUMN reason TEXT NOT NULL DEFAULT '';";

// What the fifth version added: which reading last read each source, and the sources' copies.
const char* const kVersionFive =
    "ALTER TABLE sources ADD COLUMN last_read INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE source_copies (blog TEXT NOT NULL, url TEXT NOT NULL, kind INTEGER NOT NULL, "
    "etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '', entries BLOB NOT "
    "NULL, PRIMARY KEY (blog, url));"
    "UPDATE pages SET waiting = 1, state = 'not live yet', reason = 'it answered HTTP 404';";

// Gives a state that has just its path, for tests that ask whether a log's file is kept and not
// what is known of it.
LogFileState Named(const char* path) {
    LogFileState state;
    state.path = path;
    return state;
}

// What the sixth version added: when a page was last looked at, and what it answered.
const char* const kVersionSix =
    "ALTER TABLE pages ADD COLUMN checked_at INTEGER;"
    "ALTER TABLE pages ADD COLUMN etag TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE pages ADD COLUMN last_modified TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE pages ADD COLUMN fingerprint TEXT NOT NULL DEFAULT '';";

// A store as an older Quillcast left it, in WAL mode: version 1 (with the board's first index
// when indexed), 2, 3, 4, 5 or 6, holding an accepted ping of blog b at target t a minute before
// kNow, one of 40 days before, and for version 2 a page of b.
void WriteOldStore(const QString& file, int version, bool indexed) {
    // The store's folder does not exist yet, and SQLite makes files but not folders. QVERIFY
    // returns from the function when it fails, so this one has to return void.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    SqliteDatabase db(file.toStdString(), 1000);
    // The WAL mode is noted in the database file itself, so whoever opens it later finds it in
    // that mode.
    db.execute("PRAGMA journal_mode = WAL");
    db.execute(kVersionOne);
    // This index has the same name as the one kVersionThree makes, but lacks the stopped column.
    // That is why kVersionThree drops it first, and why it does so with IF EXISTS: a store may
    // come with or without it.
    if (indexed)
        db.execute("CREATE INDEX pings_by_target ON pings (target, time, accepted)");
    // The steps build on one another and have to run in this order. Version 5, for example, runs
    // kVersionOne to kVersionFive: the last of these alters the sources table from kVersionThree
    // and fills the state column from kVersionFour.
    if (version >= 2)
        db.execute(kVersionTwo);
    if (version >= 3)
        db.execute(kVersionThree);
    if (version >= 4)
        db.execute(kVersionFour);
    if (version >= 5)
        db.execute(kVersionFive);
    if (version >= 6)
        db.execute(kVersionSix);
    db.execute(("PRAGMA user_version = " + std::to_string(version)).c_str());
    SqliteStatement insert(db, "INSERT INTO pings (time, blog, target, accepted, reason) "
                               "VALUES (?1, 'b', 't', 1, 'Thanks')");
    // One ping is past the 30 days a store keeps and one is fresh, so a test can tell whether
    // opening dropped old rows. The statement is reset after each run, since SQLite refuses to
    // bind to one that has not been reset.
    for (const QDateTime& time : {kNow.addDays(-40), kNow.addSecs(-60)}) {
        insert.bind(1, std::int64_t(time.toMSecsSinceEpoch()));
        insert.run();
        insert.reset();
    }
}

// Asks through a connection of its own, past the store class, so the answer is what the file says.
// The connection closes on return.
std::int64_t UserVersion(const QString& file) {
    SqliteDatabase db(file.toStdString(), 1000);
    SqliteStatement version(db, "PRAGMA user_version");
    version.step();
    return version.integer(0);
}

// The rows of index_info come in the order of the index's key, and their third column, number 2
// counted from 0, is the column's name. The order matters to the caller, as an index on the same
// columns in another order serves other questions.
QStringList IndexColumns(const QString& file, const char* index) {
    SqliteDatabase db(file.toStdString(), 1000);
    SqliteStatement columns(db, (std::string("PRAGMA index_info(") + index + ")").c_str());
    QStringList names;
    while (columns.step())
        names << QString::fromStdString(columns.text(2));
    return names;
}

} // namespace

// Qt Test runs the private slots on one object, so they share dir_, which is deleted with the
// object. What keeps them apart is that each test on disk takes a folder of its own through
// path().
class TestStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Gives the file a folder named after the test: path("two") is two/quillcast.db inside dir_.
    // The store looks for ledger.tsv in its own folder, so tests sharing a folder would take over
    // each other's ledger. The folder is not made here.
    QString path(const char* name) const {
        return dir_.filePath(QString::fromLatin1(name) + QStringLiteral("/quillcast.db"));
    }
    // Starts this same program with --record, the file, the count and the target, the five
    // arguments main looks for. It returns without waiting, so several recorders can run at once,
    // and the caller owns the process.
    static QProcess* recorder(const QString& path, int count, const QString& target) {
        auto* process = new QProcess;
        process->setProgram(QCoreApplication::applicationFilePath());
        process->setArguments({QStringLiteral("--record"), path, QString::number(count), target});
        process->start();
        return process;
    }

private slots:
    void answersThatAskToSlowDown_data() {
        // Either the status or the text is enough. The texts match whatever their case, a bare 503
        // does not count, and in the last row the status is 0 but the text itself names HTTP 429.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asks");
        QTest::newRow("429") << 429 << "" << true;
        QTest::newRow("one ping every") << 200 << "Please, ONE PING EVERY half-hour" << true;
        QTest::newRow("too many") << 200 << "flerror: Too many pings" << true;
        QTest::newRow("slow down") << 503 << "HTTP 503: slow down" << true;
        QTest::newRow("rate limit") << 200 << "Rate limit exceeded" << true;
        QTest::newRow("thanks") << 200 << "Thanks for the ping." << false;
        QTest::newRow("503 alone") << 503 << "HTTP 503" << false;
        QTest::newRow("a verdict of 429") << 0 << "HTTP 429: busy" << true;
    }
    void answersThatAskToSlowDown() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QTEST(AsksToSlowDown(status, text.toStdString()), "asks");
    }

    void retryAfter_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<qint64>("seconds"); // from now; -1 for none
        QTest::newRow("seconds") << "120" << qint64(120);
        QTest::newRow("zero, padded") << " 0 " << qint64(0);
        // From 18:00 on the 14th to 07:28 on the 15th is 13 hours and 28 minutes, or 48480
        // seconds.
        QTest::newRow("date") << "Tue, 15 Dec 2026 07:28:00 GMT" << qint64(13 * 3600 + 28 * 60);
        // The header asks for 365 days; the answer is cut to 30 days, which is 2592000 seconds.
        // The cap keeps one odd header from silencing a target for years.
        QTest::newRow("a year of seconds, capped") << "31536000" << qint64(30 * 86400);
        QTest::newRow("a date far ahead, capped")
            << "Fri, 31 Dec 9999 23:59:59 GMT" << qint64(30 * 86400);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("words") << "soon" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
    }
    void retryAfter() {
        QFETCH(QString, header);
        QFETCH(qint64, seconds);
        const auto until = RetryAfterTime(header.toStdString(), kNow);
        // A column of -1 means that no time comes back at all. Zero is different: it is a valid
        // header that gives the time kNow itself.
        QCOMPARE(until.has_value(), seconds >= 0);
        if (until)
            QCOMPARE(kNow.secsTo(*until), seconds);
    }

    void targetState_data() {
        // Each letter is one ping as Kind makes it, the newest on the left. Three pings without an
        // answer, or answered 404 or 410, make a target dead; three without an acceptance, a
        // refusal among them, make it failing. One acceptance among the newest three keeps it
        // alive.
        QTest::addColumn<QString>("newestFirst");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("state");
        QTest::newRow("never pinged") << "" << false << "alive";
        QTest::newRow("accepted") << "a" << false << "alive";
        QTest::newRow("three unanswered") << "uuu" << false << "dead";
        QTest::newRow("404, 410 and silence") << "4gu" << false << "dead";
        QTest::newRow("two unanswered") << "uua" << false << "alive";
        QTest::newRow("accepted since") << "auuu" << false << "alive";
        QTest::newRow("dead outranks quiet") << "uuu" << true << "dead";
        QTest::newRow("asked to slow down") << "r" << true << "quiet";
        QTest::newRow("three refusals") << "rrr" << false << "failing";
        QTest::newRow("refusals around silence") << "rurr" << false << "failing";
        QTest::newRow("two refusals") << "rra" << false << "alive";
        QTest::newRow("three stopped") << "sss" << false << "alive";
        // Stopped pings are passed over and not counted. Here that leaves two unanswered pings,
        // one too few for dead; in usus4 below it leaves u, u and 4, which are enough.
        QTest::newRow("stopped between two unanswered") << "usu" << false << "alive";
        QTest::newRow("stopped among refusals") << "rsrsr" << false << "failing";
        QTest::newRow("stopped among the unanswered") << "usus4" << false << "dead";
    }
    void targetState() {
        QFETCH(QString, newestFirst);
        QFETCH(bool, quiet);
        QFETCH(QString, state);
        std::vector<StoredPing> pings;
        for (const QChar kind : newestFirst)
            pings.push_back(Kind(kind.toLatin1()));
        // The quiet time ends a minute after the moment of judging, so it is still in force.
        const std::optional<QDateTime> until =
            quiet ? std::optional<QDateTime>(kNow.addSecs(60)) : std::nullopt;
        QCOMPARE(QString::fromStdString(TargetStateName(JudgeTargetState(pings, until, kNow))),
                 state);
    }

    void keepsThirtyDaysAndAnswersPoliteness() {
        const QString file = path("keep");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            SqlitePingStore store(file);
            store.open(now);
            // Recorded after the store was opened, so it is still there when this store closes;
            // the second opening has to drop it.
            store.record(Ping(now.addDays(-31), true, "old"));
            // A tab and a line end in the names would break a file of tab-separated lines. Here
            // they have to come back as they were.
            store.record(Ping(now.addSecs(-300), true, "t\there", "b\nlog"));
            store.record(Ping(now.addSecs(-60), false));
            StoredPing quiet = Ping(now.addDays(-40), false, "q");
            quiet.slowDown = true;
            quiet.quietUntil = now.addDays(1); // still asked to be left alone: kept
            store.record(quiet);
        }
        // The first store is closed by now, so what is found from here on comes from the file.
        SqlitePingStore store(file);
        std::string problem;
        store.open(now, &problem);
        QVERIFY2(problem.empty(), problem.c_str());
        QVERIFY(!store.lastAccepted("old", "b"));
        QCOMPARE(store.lastAccepted("t\there", "b\nlog")->toSecsSinceEpoch(),
                 now.addSecs(-300).toSecsSinceEpoch());
        QVERIFY(!store.lastAccepted("t", "b")); // refused pings do not count
        QVERIFY(store.quietUntil("q", now));
        // The same row no longer counts once its time has passed, although it is still stored.
        QVERIFY(!store.quietUntil("q", now.addDays(2)));
        HistoryQuery all;
        // The range reaches back 60 days, so the ping of 31 days ago is missing because it was
        // dropped and not because the query left it out. The three are the one with a tab, the
        // refused one and the quiet one.
        all.since = now.addDays(-60);
        QCOMPARE(store.history(all).size(), std::size_t(3));
    }

    // Pages written as ComparePages gives them come back as known pages; an accepted notice
    // clears the waiting flag and is kept per channel, the latest of them read as lastAccepted.
    void pagesKeepTheirStateAndAcceptedTimes() {
        // A database of this name lives in memory and goes with its connection, so the test leaves
        // no file behind.
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        const QDateTime dated = kNow.addDays(-1);
        const std::vector<PageEntry> entries{{"https://b.example/a", dated},
                                             {"https://b.example/b", QDateTime()}};
        // The store knows no pages yet, so this is a first reading. A page dated yesterday counts
        // as news and waits; one without a date gives no sign of being new.
        const PageChanges first = ComparePages(entries, store.knownPages("b"), kNow);
        store.writePages("b", first.pages, {"https://b.example/sitemap.xml"});
        QCOMPARE(store.readSources("b"), std::set<std::string>{"https://b.example/sitemap.xml"});
        QVERIFY(store.readSources("other").empty());
        // The same address under a second blog. Rows are told apart by blog and address together,
        // so accepting the page for b below must leave this one waiting.
        store.writePages("other", {{"https://b.example/a", kNow, true, {}}}, {});

        auto known = store.knownPages("b");
        QCOMPARE(known.size(), std::size_t(2));
        QCOMPARE(known[0].url, std::string("https://b.example/a"));
        QCOMPARE(known[0].date, dated);
        QVERIFY(known[0].waiting);
        QVERIFY(!known[1].date.isValid());
        QVERIFY(!known[1].waiting); // undated on the first reading: not news

        store.markAccepted("b", {"https://b.example/a"}, "xmlrpc", kNow.addSecs(-60));
        store.markAccepted("b", {"https://b.example/a"}, "indexnow", kNow);
        // This one comes last but is ten minutes older than the indexnow time already stored. The
        // later time has to stay, so the order in which acceptances are noted does not matter.
        store.markAccepted("b", {"https://b.example/a"}, "indexnow", kNow.addSecs(-600));
        known = store.knownPages("b");
        QVERIFY(!known[0].waiting);
        QCOMPARE(known[0].lastAccepted, kNow);
        QVERIFY(store.knownPages("other")[0].waiting); // another blog's page is its own

        const auto pages = store.pages("b");
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[0].accepted.size(), std::size_t(2));
        QCOMPARE(pages[0].accepted.at("indexnow"), kNow); // an older acceptance never wins
        QCOMPARE(pages[0].accepted.at("xmlrpc"), kNow.addSecs(-60));
        QVERIFY(pages[1].accepted.empty());

        // Read again unchanged: nothing to write, nothing to announce.
        const PageChanges again = ComparePages(entries, store.knownPages("b"), kNow.addSecs(60));
        QVERIFY(again.pages.empty());
        QVERIFY(again.announce.empty());
    }

    // Pages no source lists are looked at again once a day each, a hundred of a blog a reading,
    // those looked at longest ago first, and then only asked whether they changed: over four
    // readings the cap and the day hold, and a page gone meanwhile is still found.
    void pagesNoSourceListsAreLookedAtOnceADay() {
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        const std::string sitemap = "https://b.example/sitemap.xml";
        const QDateTime old = kNow.addDays(-30);
        // The home page is the one the sitemap will list. The 150 pages added below are known to
        // the store but stand in no source, which makes them the ones to look at again.
        std::vector<KnownPage> rows{{"https://b.example/home", old, false, {}}};
        for (int i = 0; i < 150; ++i)
            rows.push_back({"https://b.example/p" + std::to_string(1000 + i), old, false, {}});
        // The sitemap is stored as read, so the readings below are not the blog's first.
        store.writePages("b", rows, {sitemap});

        std::vector<PageCheck> asked;
        std::set<std::string> gone;
        // Takes the place of the network. A page in gone is missing, a page asked about with an
        // etag is unchanged, and one without is answered in full and given an etag. It holds gone
        // by reference, so an address added there later changes the answers of the next reading.
        const PageCheckLooker look = [&](const std::vector<PageCheck>& pages,
                                         const std::vector<std::string>&) {
            asked = pages;
            std::vector<PageAnswer> answers;
            for (const PageCheck& page : pages) {
                if (gone.count(page.url) > 0)
                    answers.push_back({PageLook::Missing, page.url, "it answered HTTP 404", 404});
                else if (!page.etag.empty())
                    answers.push_back({PageLook::Unchanged, page.url, "it answered 304", 304});
                else
                    answers.push_back({PageLook::Indexable, page.url, {}, 200, "\"v\""});
            }
            return answers;
        };
        const auto read = [&](const QDateTime& at) {
            // UpdatePages may not call the looker at all. Clearing the list first keeps an earlier
            // reading's pages from being taken for this one's.
            asked.clear();
            BlogSources sources;
            sources.sitemaps = {sitemap};
            sources.hosts = {"b.example"};
            sources.entries = {{"https://b.example/home", old}};
            // Runs parallel to entries: the entry at the same place was first listed by the source
            // with this index, here the one sitemap.
            sources.firstListedBy = {0};
            return UpdatePages(
                &store, "b", sources, at, kFirstReadingSpan, true,
                [](const std::string& problem) { QFAIL(problem.c_str()); }, look);
        };
        // The scheme, the host and the /p before the number take 8 + 9 + 2 = 19 characters. The
        // numbers start at 1000, so they have four digits each and sort as text in the same order
        // as by value.
        const auto number = [](const PageCheck& page) { return std::stoi(page.url.substr(19)); };

        // The first hundred, in full; then the fifty left; then none, for a day.
        read(kNow);
        QCOMPARE(asked.size(), kRechecksPerRun);
        // None has been looked at before, so there is no oldest one, and they come in the order of
        // their addresses.
        QCOMPARE(number(asked.front()), 1000);
        QVERIFY(std::all_of(asked.begin(), asked.end(),
                            [](const PageCheck& page) { return page.etag.empty(); }));
        read(kNow.addSecs(3600));
        // The hundred looked at an hour ago are not due again within the day, which leaves 1100 to
        // 1149.
        QCOMPARE(asked.size(), std::size_t(50));
        QCOMPARE(number(asked.front()), 1100);
        QVERIFY(read(kNow.addSecs(7200)).fates.empty());
        QVERIFY(asked.empty());

        // A day on, those looked at longest ago, with their validators; one has gone since.
        gone.insert("https://b.example/p1042");
        // At 25 hours the first hundred were last looked at 25 hours ago and the other fifty 24
        // hours ago. The older hundred fill the cap, so 1000 to 1099 are asked about and 1100
        // keeps its earlier time.
        const PageChanges changes = read(kNow.addSecs(25 * 3600));
        QCOMPARE(asked.size(), kRechecksPerRun);
        QCOMPARE(number(asked.front()), 1000);
        QCOMPARE(number(asked.back()), 1099);
        QCOMPARE(asked.front().etag, std::string("\"v\""));
        QCOMPARE(changes.removed, std::vector<std::string>{"https://b.example/p1042"});
        // A page found gone is reported as removed but is not news to send out.
        QVERIFY(changes.announce.empty());
        std::map<std::string, KnownPage> known;
        for (KnownPage& page : store.knownPages("b"))
            known[page.url] = page;
        QCOMPARE(known["https://b.example/p1042"].state, kRemoved);
        QCOMPARE(known["https://b.example/p1001"].state, kUnlisted);
        // An answer of unchanged also counts as a look: the time moves on and the etag stays.
        // Otherwise the page would be due again at the next reading.
        QCOMPARE(known["https://b.example/p1001"].checkedAt, kNow.addSecs(25 * 3600));
        QCOMPARE(known["https://b.example/p1001"].etag, std::string("\"v\""));
        QCOMPARE(known["https://b.example/p1100"].checkedAt, kNow.addSecs(3600));
        // The sitemap lists the home page with the date already known, so it was not looked at in
        // the four readings.
        QVERIFY(!known["https://b.example/home"].checkedAt.isValid());
    }

    // A site that answers 401, 403 or 429 to every page looked at refuses the checks: the reading
    // says so in one sentence, and the pages keep waiting, counted by the status they answered.
    // One page that answers is enough for the reading to go on.
    void refusedPageChecksAreNamed_data() {
        QTest::addColumn<QList<int>>("statuses"); // of the pages looked at, in turn
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("leftOut");
        QTest::addColumn<int>("announced");
        QTest::newRow("all 403") << QList<int>{403, 403, 403}
                                 << "Every page looked at (3) answered 403 Forbidden; the site "
                                    "refuses Quillcast's page checks"
                                 << "3 left out: 3 answered 403" << 0;
        // Two kinds of refusal still make one sentence that names both, while the pages left out
        // are counted by status: 1 + 2 = 3.
        QTest::newRow("401 and 429")
            << QList<int>{401, 429, 429}
            << "Every page looked at (3) answered 401 Unauthorized or 429 Too Many Requests; the "
               "site refuses Quillcast's page checks"
            << "3 left out: 1 answered 401, 2 answered 429" << 0;
        // One page of three answered, so no refusal of the site is named. That page is announced,
        // and the other two are left out with their status.
        QTest::newRow("one answers") << QList<int>{403, 200, 403} << ""
                                     << "2 left out: 2 answered 403" << 1;
        // A 503 is a fault of the server and not a refusal, so not every answer here refuses. It
        // is counted as no answer.
        QTest::newRow("a refusal among other failures")
            << QList<int>{403, 503, 403} << ""
            << "3 left out: 2 answered 403, 1 no answer" << 0;
    }
    void refusedPageChecksAreNamed() {
        QFETCH(QList<int>, statuses);
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        BlogSources sources;
        sources.sitemaps = {"https://b.example/sitemap.xml"};
        sources.hosts = {"b.example"};
        for (int i = 0; i < statuses.size(); ++i) {
            // The pages are new and dated now, so the first reading takes each of them for news
            // and wants to look at it.
            sources.entries.push_back({"https://b.example/p" + std::to_string(i), kNow});
            sources.firstListedBy.push_back(0);
        }
        // Gives the statuses out in the order of the pages and lets the real JudgePageAnswer turn
        // them into findings, so its rules are tested along with the sentence.
        const PageCheckLooker look = [&](const std::vector<PageCheck>& pages,
                                         const std::vector<std::string>& hosts) {
            std::vector<PageAnswer> answers;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                HttpResult answer;
                answer.status = statuses.at(int(i));
                answers.push_back(JudgePageAnswer(pages[i].url, answer, hosts));
            }
            return answers;
        };
        const PageChanges changes = UpdatePages(
            &store, "b", sources, kNow, kFirstReadingSpan, true, [](const std::string&) {}, look);
        QTEST(QString::fromStdString(changes.checksRefused), "refused");
        QTEST(QString::fromStdString(LeftOutNote(changes.leftOut)), "leftOut");
        QTEST(int(changes.announce.size()), "announced");
        // This holds for the page that answered as well: it is announced, but its flag is cleared
        // when a notice is accepted and not before.
        for (const KnownPage& page : store.knownPages("b"))
            QVERIFY2(page.waiting, page.url.c_str());
    }

    // A store that cannot tell the pages it knows: the reading stops with its sentence, and
    // nothing is written, so pages still waiting stay waiting.
    void aFailedReadOfTheKnownPagesWritesNothing() {
        // A real store in which one question can be made to fail. It overrides the virtual
        // knownPages, so UpdatePages meets the error although it is given a plain store pointer.
        // The switch starts off, which leaves the test free to fill the store first and to look
        // into it afterwards.
        struct FailingReads : SqlitePingStore {
            using SqlitePingStore::SqlitePingStore;
            bool fail = false;
            std::vector<KnownPage> knownPages(const std::string& blog) override {
                if (fail)
                    throw StoreError("Cannot read the store: disk I/O error");
                return SqlitePingStore::knownPages(blog);
            }
        } store(QStringLiteral(":memory:"));
        store.open(kNow);
        // No source is noted here, so the empty set at the end shows that the failed reading did
        // not note its sitemap either.
        store.writePages("b", {{"https://b.example/a", kNow.addDays(-1), true, {}}}, {});
        store.fail = true;
        BlogSources sources;
        sources.sitemaps = {"https://b.example/sitemap.xml"};
        sources.entries = {{"https://b.example/a", kNow.addDays(-1)}};
        sources.firstListedBy = {0};
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 UpdatePages(&store, "b", sources, kNow, kFirstReadingSpan, true,
                                             [](const std::string&) {}));
        store.fail = false;
        QVERIFY(store.knownPages("b")[0].waiting);
        QVERIFY(store.readSources("b").empty());
    }

    // A store of any older version is moved on in place: its pings and pages stay, the board
    // gets its covering index, stopped pings and read sources can be kept, and pages and
    // sources outlive the pings' 30 days.
    void olderStoresAreMovedOn_data() {
        QTest::addColumn<int>("version"); // 0: no store yet
        QTest::addColumn<bool>("indexed");
        QTest::newRow("new") << 0 << false;
        QTest::newRow("version 1") << 1 << false;
        QTest::newRow("version 1 with the board's first index") << 1 << true;
        QTest::newRow("version 2") << 2 << true;
        QTest::newRow("version 3") << 3 << true;
        QTest::newRow("version 4") << 4 << true;
        QTest::newRow("version 5") << 5 << true;
        QTest::newRow("version 6") << 6 << true;
    }
    void olderStoresAreMovedOn() {
        QFETCH(int, version);
        QFETCH(bool, indexed);
        // The row's name goes into the folder's name, so no row finds a store that another has
        // moved on already.
        const QString file = path(QByteArray("moved on, ") + QTest::currentDataTag());
        if (version > 0)
            WriteOldStore(file, version, indexed);
        const std::string sitemap = "https://b.example/sitemap.xml";
        {
            SqlitePingStore store(file);
            std::string problem;
            store.open(kNow, &problem);
            QVERIFY2(problem.empty(), problem.c_str());
            // A new store has no ping yet. This gives it the one that WriteOldStore puts into the
            // older ones, so the checks below fit every row.
            if (version == 0)
                store.record(Ping(kNow.addSecs(-60), true));
            QVERIFY(store.lastAccepted("t", "b"));
            QCOMPARE(store.knownPages("b").size(), std::size_t(version >= 2 ? 1 : 0));
            StoredPing stopped = Ping(kNow, false);
            stopped.stopped = true;
            store.record(stopped);
            HistoryQuery all;
            all.since = kNow.addDays(-1);
            const auto pings = store.history(all);
            // The range is one day: it holds the ping of a minute ago and the stopped one, but not
            // the ping of 40 days ago. They come oldest first, so the stopped one is second.
            QCOMPARE(pings.size(), std::size_t(2));
            QVERIFY(!pings[0].stopped);
            QVERIFY(pings[1].stopped);
            KnownPage checked{"https://b.example/a", kNow, false, {}, "noindex", "why"};
            checked.checkedAt = kNow.addSecs(-30);
            checked.etag = "\"p1\"";
            checked.lastModified = "Mon, 10 Jun 2024 11:00:00 GMT";
            checked.fingerprint = "f00d";
            store.writePages("b", {checked}, {sitemap});
            SourceCopy copy;
            copy.etag = "\"v1\"";
            copy.entries = {{"https://b.example/a", kNow}, {"https://b.example/b", {}}};
            store.keepSourceCopies("b", {{sitemap, copy}});
            // The listener's received pings: one read, one still waiting.
            ReceivedPing received;
            received.blog = "b";
            received.method = "weblogUpdates.ping";
            received.client = "127.0.0.1";
            for (const QDateTime& time : {kNow.addSecs(-20), kNow.addSecs(-10)}) {
                received.time = time;
                store.recordReceived(received);
            }
            // The mark covers the pings received up to 15 seconds before kNow. Of the two, that is
            // the one of 20 seconds before; the one of 10 seconds before stays waiting.
            store.markReceivedRead("b", kNow.addSecs(-15), kNow);
            CrawlFetch fetch{"Bing",      ClaimVerdict::Verified, "", "/a",
                             "192.0.2.1", Ms(kNow.addDays(-1)),   200};
            store.keepLogReading("/var/log/access.log", {Named("/var/log/access.log")}, {fetch},
                                 Ms(kNow));
        }
        // Read after the store has closed. Whatever version a row began with, it ends at the same
        // number and with the same index, the new store included.
        QCOMPARE(UserVersion(file), std::int64_t(8));
        QCOMPARE(IndexColumns(file, "pings_by_target"),
                 QStringList({"target", "time", "accepted", "stopped"}));
        SqlitePingStore store(file);
        // Opened as if 90 days had passed, so this opening drops what is kept for 30 days and has
        // to spare the rest.
        store.open(kNow.addDays(90));
        QVERIFY(!store.lastAccepted("t", "b")); // the ping is past its 30 days
        const auto known = store.knownPages("b");
        // From version 2 on, kVersionTwo put /old into the store, and /a was added above. /a comes
        // first, which is why front() is the page checked here and back() the old one.
        QCOMPARE(known.size(), std::size_t(version >= 2 ? 2 : 1));
        QCOMPARE(known.front().state, std::string("noindex")); // the page state is kept
        QCOMPARE(known.front().reason, std::string("why"));
        // What the last look at it found comes back as written; a page from before has none.
        QCOMPARE(known.front().checkedAt, kNow.addSecs(-30));
        QCOMPARE(known.front().etag, std::string("\"p1\""));
        QCOMPARE(known.front().lastModified, std::string("Mon, 10 Jun 2024 11:00:00 GMT"));
        QCOMPARE(known.front().fingerprint, std::string("f00d"));
        if (version >= 2) {
            const KnownPage& old = known.back();
            QCOMPARE(old.url, std::string("https://b.example/old"));
            QVERIFY(!old.checkedAt.isValid());
            QVERIFY(old.etag.empty() && old.lastModified.empty() && old.fingerprint.empty());
            // kVersionFive sets the page waiting and gives it a state, and version 6 is built on
            // top of it. A store of version 2, 3 or 4 ends with the page as it was first inserted,
            // with an empty state.
            QCOMPARE(old.waiting, version >= 5);
            QCOMPARE(old.state, std::string(version >= 5 ? "not live yet" : ""));
        }
        QCOMPARE(store.readSources("b"), std::set<std::string>{sitemap});
        // The copy of a source outlives the pings too, with its entries as they were.
        const SourceCopies copies = store.sourceCopies("b");
        QCOMPARE(copies.size(), std::size_t(1));
        const SourceCopy& copy = copies.at(sitemap);
        QVERIFY(copy.complete);
        QCOMPARE(copy.etag, std::string("\"v1\""));
        QCOMPARE(copy.entries.size(), std::size_t(2));
        QCOMPARE(copy.entries[0].date, kNow);
        // The second entry was kept without a date. It has to come back without one and not as
        // some time made from an empty column.
        QVERIFY(!copy.entries[1].date.isValid());
        QCOMPARE(copy.entries[1].url, std::string("https://b.example/b"));
        // The read received ping goes with the pings' 30 days; the waiting one stays.
        const auto waiting = store.pendingReceived();
        QCOMPARE(waiting.size(), std::size_t(1));
        QCOMPARE(waiting[0].time, kNow.addSecs(-10));
        QCOMPARE(waiting[0].source, std::string("listen"));
        HistoryQuery all;
        all.since = kNow.addDays(-1);
        QCOMPARE(store.receivedHistory(all).size(), std::size_t(1));
        // The crawls' tables came with the move on, and their rows outlive the pings.
        QCOMPARE(store.logFiles("/var/log/access.log").size(), std::size_t(1));
        QCOMPARE(store.crawlFetches(0).size(), std::size_t(1));
    }

    // A log's reading is kept whole: its file states in their order replace the last ones,
    // its fetches join those kept, and fetches past their days are dropped; a verdict replaces
    // the address's earlier one.
    void crawlsAreKept() {
        SqlitePingStore store(path("crawls"));
        store.open(kNow);
        LogFileState rotated{"/l/access.log.1", 8, 41, false, 900, "ab", 900, 900};
        LogFileState current{"/l/access.log", 8, 42, false, 300, "cd", 300, 120};
        // One day past the days that fetches are kept, counted from the time handed to the same
        // call, so it is dropped in the very write that brings it.
        const CrawlFetch old{"Google",    ClaimVerdict::Verified,
                             "",          "/old",
                             "192.0.2.1", Ms(kNow.addDays(-kKeptFetchDays - 1)),
                             200};
        const CrawlFetch impostor{"Google",      ClaimVerdict::NotVerified, "b.example", "/a",
                                  "203.0.113.9", Ms(kNow.addSecs(-60)),     403};
        store.keepLogReading("/l/access.log", {rotated, current}, {old, impostor}, Ms(kNow));
        // A second log in the same store. Replacing the files of the first must leave this one
        // alone.
        store.keepLogReading("/other.log", {Named("/other.log")}, {}, Ms(kNow));
        QCOMPARE(store.logFiles("/l/access.log"), (std::vector<LogFileState>{rotated, current}));
        current.offset = 300;
        // The new list has one file, so the rotated one goes and the changed offset stays. The
        // list of fetches is empty, which adds nothing and must not take away the impostor's
        // fetch.
        store.keepLogReading("/l/access.log", {current}, {}, Ms(kNow));
        QCOMPARE(store.logFiles("/l/access.log"), std::vector<LogFileState>{current});
        QCOMPARE(store.logFiles("/other.log").size(), std::size_t(1));
        const auto fetches = store.crawlFetches(0);
        QCOMPARE(fetches.size(), std::size_t(1)); // the old one was never kept
        QCOMPARE(fetches[0].verdict, ClaimVerdict::NotVerified);
        QCOMPARE(fetches[0].host, std::string("b.example"));
        QCOMPARE(fetches[0].address, std::string("203.0.113.9"));
        QCOMPARE(fetches[0].status, 403);
        // The kept fetch is a minute older than kNow, so a question that starts at kNow leaves it
        // out.
        QVERIFY(store.crawlFetches(Ms(kNow)).empty());

        // Two verdicts on one address. The second differs from the first in each of its other
        // fields, so a mix of old and new would show.
        store.keepCrawlerVerdict({"192.0.2.1", AddressCheck::Unresolvable, "", "", 5});
        store.keepCrawlerVerdict(
            {"192.0.2.1", AddressCheck::Engine, "Bing", "msnbot-1.search.msn.com", 9});
        const auto verdict = store.crawlerVerdict("192.0.2.1");
        QVERIFY(verdict);
        QCOMPARE(verdict->check, AddressCheck::Engine);
        QCOMPARE(verdict->engine, std::string("Bing"));
        QCOMPARE(verdict->name, std::string("msnbot-1.search.msn.com"));
        QCOMPARE(verdict->checkedMs, std::int64_t(9));
        QVERIFY(!store.crawlerVerdict("192.0.2.2"));
    }

    // Reading the store for a listing changes nothing in it or beside it: no version moved on,
    // no journal mode set, no old ping dropped, no ledger taken over; an older version reads
    // as it is.
    void readingChangesNothing_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
        QTest::newRow("version 3") << 3;
        QTest::newRow("version 4") << 4;
        QTest::newRow("version 5") << 5;
        QTest::newRow("version 6") << 6;
        // This number has to follow the store's version when that moves on, and with it the
        // comparisons with 8 in this test and the one in olderStoresAreMovedOn.
        QTest::newRow("current version") << 8;
    }
    void readingChangesNothing() {
        QFETCH(int, version);
        const QString file = path(QByteArray("read, ") + QTest::currentDataTag());
        if (version < 8) {
            WriteOldStore(file, version, false);
        } else {
            SqlitePingStore store(file);
            store.open(kNow);
            // Recorded after the opening, which would have dropped it. The store is not opened for
            // writing again, so the ping is still there for the reader.
            store.record(Ping(kNow.addDays(-40), true));
            store.record(Ping(kNow.addSecs(-60), true));
            store.writePages("b", {{"https://b.example/old", QDateTime(), false, {}}},
                             {"https://b.example/sitemap.xml"});
        }
        const QString ledger = QFileInfo(file).dir().filePath(QStringLiteral("ledger.tsv"));
        QFile text(ledger);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // A valid ledger line beside the store. A normal opening would add this ping and rename
        // the file; then the history would hold three pings instead of two and the ledger would be
        // gone.
        text.write("2026-12-14T17:00:00Z\taccepted\trpc.example\twww.myblog.com\t\n");
        text.close();
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadWrite));
        const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // Sets the file's time back by an hour, so that even a write that left the bytes alone
        // would show as a newer time. Qt needs the file open to set its time.
        QVERIFY(before.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        const QByteArray bytes = before.readAll();
        before.close();
        {
            SqlitePingStore store(file);
            store.openToRead();
            HistoryQuery all;
            all.since = kNow.addDays(-60);
            const auto pings = store.history(all);
            QCOMPARE(pings.size(), std::size_t(2)); // the old one kept, the ledger left alone
            // Versions 1 and 2 have no stopped column, and a ping from them reads as not stopped.
            QVERIFY(!pings[1].stopped);
            // The board counts from a day before, so the ping of 40 days ago is in the history but
            // not in this count.
            const auto board = store.targets(kNow.addDays(-1), kNow);
            QCOMPARE(board.size(), std::size_t(1));
            QCOMPARE(board[0].accepted, 1);
            const auto pages = store.pages("b");
            QCOMPARE(pages.size(), std::size_t(version >= 2 ? 1 : 0));
            if (!pages.empty())
                QCOMPARE(ShownPageState(pages.front()),
                         std::string(version >= 5 && version < 8 ? "not live yet" : "known"));
            const auto known = store.knownPages("b");
            QCOMPARE(known.size(), pages.size());
            if (!known.empty())
                QVERIFY(!known.front().checkedAt.isValid() && known.front().etag.empty() &&
                        known.front().fingerprint.empty());
            QCOMPARE(store.readSources("b").size(), std::size_t(version >= 3 ? 1 : 0));
            // Versions 3 and 4 do not note which reading last read a source, and version 5 gives
            // the sources it finds the value 0. In either case the sources count together as those
            // of the last reading.
            QCOMPARE(store.lastReadSources("b"), store.readSources("b"));
            // The older versions lack some or all of the tables asked for from here on. A missing
            // table has to read as empty, not end in an error, since the reader may not create it.
            QVERIFY(store.sourceCopies("b").empty());
            QVERIFY(store.pendingReceived().empty());
            QVERIFY(store.receivedHistory(all).empty());
            QVERIFY(store.crawlFetches(0).empty());
            QVERIFY(store.logFiles("/var/log/access.log").empty());
            QVERIFY(!store.crawlerVerdict("192.0.2.1"));
            QCOMPARE(store.pageBlogs().size(), std::size_t(version >= 2 ? 1 : 0));
        }
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The bytes are compared before UserVersion opens a connection of its own on the file, so
        // what is compared is what the reader left.
        QCOMPARE(after.readAll(), bytes);
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), anHourAgo);
        QVERIFY(QFileInfo::exists(ledger));
        QCOMPARE(UserVersion(file), std::int64_t(version));
    }

    // A store that is not there reads as empty and is not made; one that is there but cannot
    // be read is a sentence naming it, and is left where it is.
    void readingWhatIsNoStore_data() {
        QTest::addColumn<QString>("kind");
        // The end of the sentence; the start, with the file's path, is put before it in the
        // comparison below.
        QTest::addColumn<QString>("error"); // empty: read as empty
        QTest::newRow("absent") << "absent"
                                << "";
        QTest::newRow("empty file") << "empty"
                                    << "";
        QTest::newRow("not a database") << "garbage"
                                        << ": file is not a database";
        QTest::newRow("a folder in its place") << "folder"
                                               << ": it is a folder, not a file";
    }
    void readingWhatIsNoStore() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString file = path(QByteArray("read, ") + QTest::currentDataTag());
        if (kind == QLatin1String("folder")) {
            // Makes a folder with the name of the database file itself, not the folder that would
            // hold it.
            QVERIFY(QDir().mkpath(file));
        } else if (kind != QLatin1String("absent")) {
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // These bytes do not start as a SQLite file has to. For the row named empty nothing is
            // written, and SQLite takes a file of no bytes for an empty database.
            if (kind == QLatin1String("garbage"))
                out.write(QByteArray(8192, 'x'));
        }
        SqlitePingStore store(file);
        QString said;
        try {
            store.openToRead();
        } catch (const StoreError& problem) {
            said = QString::fromStdString(problem.what());
        }
        if (error.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(said));
            HistoryQuery all;
            all.since = kNow.addDays(-30);
            QVERIFY(store.history(all).empty());
            QVERIFY(store.targets(kNow.addDays(-30), kNow).empty());
            QVERIFY(store.pages("b").empty());
        } else {
            QCOMPARE(said, QStringLiteral("Cannot read the store ") + file + error);
        }
        // Where nothing was there before, even the folder must still be missing.
        QCOMPARE(QFileInfo::exists(QFileInfo(file).path()), kind != QLatin1String("absent"));
        // One file means the given one and nothing beside it, so no journal and no renamed copy
        // was left. The folder row counts 0, since its quillcast.db is not a file.
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files).size(),
                 kind == QLatin1String("empty") || kind == QLatin1String("garbage") ? 1 : 0);
        // The size shows that the file is still under its own name. Opening for writing would have
        // moved it aside, as fileThatIsNotAStoreIsKeptAside shows.
        if (kind == QLatin1String("garbage"))
            QCOMPARE(QFileInfo(file).size(), qint64(8192));
    }

    // The sources a blog had read in full are noted with its pages, each once, and are the
    // blog's own.
    void sourcesReadAreNotedWithThePages() {
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        QVERIFY(store.readSources("b").empty());
        const std::string sitemap = "https://b.example/sitemap.xml";
        const std::string feed = "https://b.example/feed";
        store.writePages("b", {{"https://b.example/a", kNow, true, {}}}, {sitemap});
        store.writePages("b", {}, {sitemap, feed}); // no page changed, a source read again
        store.writePages("other", {}, {"https://other.example/sitemap.xml"});
        QCOMPARE(store.readSources("b"), (std::set<std::string>{feed, sitemap}));
        QCOMPARE(store.knownPages("b").size(), std::size_t(1));
        QCOMPARE(store.readSources("other").size(), std::size_t(1));
        // The last reading's sources are those it read, whatever the readings before read.
        QCOMPARE(store.lastReadSources("b"), (std::set<std::string>{feed, sitemap}));
        // This reading leaves the feed out. It drops from the last reading's sources, but stays
        // among those the blog has had read at some time.
        store.writePages("b", {}, {sitemap});
        QCOMPARE(store.lastReadSources("b"), std::set<std::string>{sitemap});
        QCOMPARE(store.readSources("b"), (std::set<std::string>{feed, sitemap}));
    }

    // A reading that found nothing new commits nothing: another connection sees the file as it
    // was. Rows, other sources and a copy left out are each written.
    void anUnchangedReadingWritesNothing() {
        const QString file = path("unchanged");
        SqlitePingStore store(file);
        store.open(kNow);
        const std::string sitemap = "https://b.example/sitemap.xml";
        const std::string feed = "https://b.example/feed";
        SourceCopy copy;
        copy.etag = "\"v1\"";
        copy.entries = {{"https://b.example/a", kNow}};
        store.writePages("b", {{"https://b.example/a", kNow, false, {}}}, {sitemap, feed});
        store.keepSourceCopies("b", {{sitemap, copy}, {feed, copy}});
        SqliteDatabase other(file.toStdString(), 1000);
        // SQLite changes this value when some other connection has committed to the file, but not
        // for commits of the connection that asks. That is why a second connection watches the
        // store, and why it stays open: values are comparable just within one connection.
        SqliteStatement version(other, "PRAGMA data_version");
        std::int64_t last = -1;
        // Tells whether something was committed since the last call. The first call has nothing to
        // compare with, so it stores its value and returns false. The reset ends the read, so that
        // the next step looks at the file anew.
        const auto written = [&version, &last] {
            version.step();
            const std::int64_t now = version.integer(0);
            version.reset();
            const bool moved = last >= 0 && now != last;
            last = now;
            return moved;
        };
        // Takes the starting value, after the store has been filled.
        written();
        copy.unchanged = true;
        // The same two sources in another order: as they are compared as a set, nothing has
        // changed.
        store.writePages("b", {}, {feed, sitemap});
        store.keepSourceCopies("b", {{sitemap, copy}, {feed, copy}});
        QVERIFY(!store.pagesWouldChange("b", {}, {sitemap, feed}));
        QVERIFY(!written());
        // No page changes, but the last reading now has one source less, and that alone has to be
        // written.
        store.writePages("b", {}, {sitemap});
        QVERIFY(written());
        QCOMPARE(store.lastReadSources("b"), std::set<std::string>{sitemap});
        // The list stands for all the copies to keep, so leaving the feed out drops its copy.
        // Given once more below, the same list changes nothing.
        store.keepSourceCopies("b", {{sitemap, copy}});
        QVERIFY(written());
        QCOMPARE(store.sourceCopies("b").size(), std::size_t(1));
        store.keepSourceCopies("b", {{sitemap, copy}});
        QVERIFY(!written());
        // The page differs from the stored row in its waiting flag alone, which is enough for a
        // write.
        store.writePages("b", {{"https://b.example/a", kNow, true, {}}}, {sitemap});
        QVERIFY(written());
        QVERIFY(store.knownPages("b").front().waiting);
    }

    void seesWhatAnotherStoreRecordedMeanwhile() {
        // Two Quillcasts on one file: each question reads what the other has recorded since.
        const QString file = path("two");
        SqlitePingStore window(file), command(file);
        window.open(kNow);
        command.open(kNow);
        // Both questions are asked once before there is anything to find, so an empty answer
        // remembered from here would show up below.
        QVERIFY(!window.lastAccepted("t", "b"));
        QVERIFY(!window.quietUntil("q", kNow));
        command.record(Ping(kNow, true));
        StoredPing quiet = Ping(kNow, false, "q");
        quiet.quietUntil = kNow.addSecs(60);
        command.record(quiet);
        QVERIFY(window.lastAccepted("t", "b"));
        QVERIFY(window.quietUntil("q", kNow));
    }

    void heldPingsCountAtOnceAndAreWrittenTogether() {
        const QString file = path("held");
        SqlitePingStore window(file);
        window.open(kNow);
        {
            SqlitePingStore command(file);
            command.open(kNow);
            // From here on the store collects what it records and writes it in one go, on
            // commitHeld or on closing. Its own answers have to join the held pings with those in
            // the file.
            command.holdRecords();
            // Written before, then three unanswered held after it: dead at once, by the held.
            command.record(Ping(kNow.addSecs(-60), true, "gone"));
            command.commitHeld();
            for (int i = 0; i < 3; ++i) {
                // The times are a millisecond apart, so the three have a clear order and come
                // after the accepted ping of a minute before.
                StoredPing silent = Ping(kNow.addMSecs(i), false, "gone");
                silent.answered = false;
                command.record(silent);
            }
            command.record(Ping(kNow, true));
            StoredPing quiet = Ping(kNow, false, "q");
            quiet.quietUntil = kNow.addSecs(60);
            command.record(quiet);
            QCOMPARE(command.lastAccepted("t", "b"), std::optional<QDateTime>(kNow));
            QVERIFY(!command.lastAccepted("t", "other"));
            // The range starts a second before kNow, so the acceptance of gone a minute earlier is
            // left out and t stands alone.
            QCOMPARE(command.acceptedSince("b", kNow.addSecs(-1)),
                     (std::map<std::string, QDateTime>{{"t", kNow}}));
            QCOMPARE(command.quietUntil("q", kNow), std::optional<QDateTime>(kNow.addSecs(60)));
            // The end of a quiet time is not part of it: at that very moment the target may be
            // pinged again.
            QVERIFY(!command.quietUntil("q", kNow.addSecs(60)));
            QVERIFY(command.leftForDead("gone", kNow));
            // Another Quillcast sees them once they are written.
            QVERIFY(!window.lastAccepted("t", "b"));
            // In the file, gone has its accepted ping and nothing else, so to the other store it
            // is still alive.
            QVERIFY(!window.leftForDead("gone", kNow));
            command.commitHeld();
            QVERIFY(window.lastAccepted("t", "b"));
            QVERIFY(window.leftForDead("gone", kNow));
            // A held ping newer than the unanswered ones brings the target back.
            command.record(Ping(kNow.addSecs(1), true, "gone"));
            QVERIFY(!command.leftForDead("gone", kNow.addSecs(1)));
            // The last held are written when the store closes.
            command.record(Ping(kNow, true, "t", "last"));
        }
        // The scope above has ended and with it the store, without a commitHeld after the last two
        // pings; its closing wrote them.
        QVERIFY(window.lastAccepted("t", "last"));
        QVERIFY(!window.leftForDead("gone", kNow.addSecs(1)));
    }

    void aStoreHoldingRecordsKeepsItsAnswersTrue() {
        // The command asks of every ping; what it read of a target stays true with its own
        // pings, and another Quillcast's pings count within the holding time.
        const QString file = path("answers");
        SqlitePingStore window(file), command(file);
        window.open(kNow);
        command.open(kNow);
        command.holdRecords();
        const QDateTime gap = kNow.addSecs(-600);
        window.record(Ping(kNow.addSecs(-1800), true, "t", "old"));
        QVERIFY(!command.lastAcceptedSince("t", "old", gap));
        // The same pair asked with an earlier start. That there was none in the last 600 seconds
        // must not be remembered as there being none at all, as the ping of 1800 seconds ago lies
        // within 3600.
        QCOMPARE(command.lastAcceptedSince("t", "old", kNow.addSecs(-3600)),
                 std::optional<QDateTime>(kNow.addSecs(-1800)));
        // These two questions come back empty and are asked again after the store's own pings,
        // which have to count from the moment they are recorded.
        QVERIFY(!command.lastAcceptedSince("t", "b", gap));
        QVERIFY(!command.quietUntil("q", kNow));
        command.record(Ping(kNow, true));
        StoredPing quiet = Ping(kNow, false, "q");
        quiet.quietUntil = kNow.addSecs(60);
        command.record(quiet);
        QCOMPARE(command.lastAcceptedSince("t", "b", gap), std::optional<QDateTime>(kNow));
        QVERIFY(!command.lastAcceptedSince("t", "b", kNow.addSecs(1)));
        QCOMPARE(command.quietUntil("q", kNow), std::optional<QDateTime>(kNow.addSecs(60)));
        QVERIFY(!command.quietUntil("q", kNow.addSecs(60)));
        command.commitHeld();
        QCOMPARE(command.lastAcceptedSince("t", "b", gap), std::optional<QDateTime>(kNow));

        window.record(Ping(kNow, true, "t", "other"));
        StoredPing longer = Ping(kNow, false, "q");
        longer.quietUntil = kNow.addSecs(120);
        window.record(longer);
        // The holding store may go on using what it read for a short time, so this asks again and
        // again until the other store's ping shows. The limit is a multiple of kHeldMs, to leave
        // room on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(command.lastAcceptedSince("t", "other", gap), 5 * kHeldMs);
        // Asked for the moment at which the store's own quiet time ends, so the longer time from
        // the other store is the one that can answer.
        QCOMPARE(command.quietUntil("q", kNow.addSecs(60)),
                 std::optional<QDateTime>(kNow.addSecs(120)));
        QCOMPARE(command.lastAcceptedSince("t", "b", gap), std::optional<QDateTime>(kNow));
    }

    void boardAndDeadTargets() {
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        // Runs from 3 down to 1, which records the pings of 180, 120 and 60 seconds ago in the
        // order they would have happened.
        for (int i = 3; i >= 1; --i) {
            StoredPing silent = Ping(kNow.addSecs(-i * 60), false, "gone.example");
            silent.answered = false;
            silent.channel = "xmlrpc";
            silent.reason = "no answer in time";
            store.record(silent);
            store.record(Ping(kNow.addSecs(-i * 60), true, "alive.example"));
        }
        const auto board = store.targets(kNow.addDays(-30), kNow);
        QCOMPARE(board.size(), std::size_t(2));
        QCOMPARE(board[0].target, std::string("alive.example"));
        QCOMPARE(board[0].accepted, 3);
        QCOMPARE(board[0].state, TargetState::Alive);
        QCOMPARE(board[1].state, TargetState::Dead);
        // Pings without an answer count among the refused on the board, although the state tells
        // silence and refusal apart.
        QCOMPARE(board[1].refused, 3);
        QCOMPARE(board[1].channel, std::string("xmlrpc"));
        QCOMPARE(board[1].lastReason, std::string("no answer in time"));
        QVERIFY(store.leftForDead("gone.example", kNow));
        QVERIFY(!store.leftForDead("alive.example", kNow));
        // Tried again after a week, in case it came back.
        QVERIFY(!store.leftForDead("gone.example", kNow.addDays(kDeadRetryDays)));
    }

    // A ping the user stopped is kept as stopped, counts as sent but not as refused, and takes
    // no place of the pings the state rules read.
    // The History tab asks for the newest few; `quillcast history` for all, oldest first.
    void historyWithALimitGivesTheNewestFirst_data() {
        // 0 sets no limit and also turns the order round: without a limit the oldest comes first,
        // with one the newest. An empty blog or target leaves that column unrestricted.
        QTest::addColumn<int>("newest");
        QTest::addColumn<QString>("blog");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no limit: all, oldest first")
            << 0 << ""
            << "" << QStringList{"p1", "p2", "p3", "p4", "p5", "p6"};
        // p4 and p5 share one time, so the time alone cannot order them. p5 was recorded later and
        // counts as the newer.
        QTest::newRow("the newest three, a tie by the order recorded")
            << 3 << ""
            << "" << QStringList{"p6", "p5", "p4"};
        QTest::newRow("a limit above the count")
            << 100 << ""
            << "" << QStringList{"p6", "p5", "p4", "p3", "p2", "p1"};
        QTest::newRow("of one blog") << 2 << "a"
                                     << "" << QStringList{"p6", "p5"};
        // Target t1 has p1, p3 and p4, of two blogs. The limit applies after the filter, so the
        // newest two of these come back, not those t1 pings found among the newest two of all.
        QTest::newRow("of one target") << 2 << ""
                                       << "t1" << QStringList{"p4", "p3"};
    }
    void historyWithALimitGivesTheNewestFirst() {
        QFETCH(int, newest);
        QFETCH(QString, blog);
        QFETCH(QString, target);
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        // Seconds before now, target, blog; p4 and p5 were sent in the same millisecond.
        const struct {
            int ago;
            const char* target;
            const char* blog;
        } pings[] = {{-50, "t1", "a"}, {-40, "t2", "a"}, {-30, "t1", "b"},
                     {-20, "t1", "a"}, {-20, "t2", "a"}, {-10, "t3", "a"}};
        // Two days old, while the query starts one day back. It has no label, so if it slipped in
        // it would show as an empty entry.
        store.record(Ping(kNow.addDays(-2), true, "t1", "a")); // before since
        int label = 0;
        for (const auto& ping : pings) {
            StoredPing stored = Ping(kNow.addSecs(ping.ago), true, ping.target, ping.blog);
            // The label travels in the reason, a free text that the store gives back, so the
            // expected order can be written as a plain list.
            stored.reason = "p" + std::to_string(++label);
            store.record(stored);
        }
        HistoryQuery query;
        query.since = kNow.addDays(-1);
        query.blog = blog.toStdString();
        query.target = target.toStdString();
        query.newest = newest;
        QStringList labels;
        for (const StoredPing& ping : store.history(query))
            labels << QString::fromStdString(ping.reason);
        QTEST(labels, "expected");
    }

    void acceptedSinceIsTheLatestAcceptedPerTarget() {
        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        store.record(Ping(kNow.addSecs(-300), true, "t1"));
        store.record(Ping(kNow.addSecs(-100), true, "t1"));
        store.record(Ping(kNow.addSecs(-50), false, "refused"));
        store.record(Ping(kNow.addSecs(-900), true, "before"));
        store.record(Ping(kNow.addSecs(-10), true, "other blog", "other"));
        store.record(Ping(kNow.addSecs(-5), true, "t2"));
        // Each ping left out fails one condition: one was refused, one is older than 600 seconds,
        // and one belongs to another blog. Of the two for t1, the one 100 seconds ago is the
        // later.
        const std::map<std::string, QDateTime> expected{{"t1", kNow.addSecs(-100)},
                                                        {"t2", kNow.addSecs(-5)}};
        QCOMPARE(store.acceptedSince("b", kNow.addSecs(-600)), expected);
        QVERIFY(store.acceptedSince("nobody", kNow.addSecs(-600)).empty());
    }

    void stoppedPingsSayNothingOfTheTarget() {
        PingOutcome cutOff;
        cutOff.verdict = {false, "stopped"};
        cutOff.stopped = true;
        // The way from an outcome to a stored ping has to carry the stop along and mark the ping
        // as unanswered, or the rules tested below would have nothing to go by.
        const StoredPing fromOutcome = StoredOutcome(cutOff, kNow);
        QVERIFY(fromOutcome.stopped);
        QVERIFY(!fromOutcome.answered);

        SqlitePingStore store(QStringLiteral(":memory:"));
        store.open(kNow);
        for (int i = 3; i >= 1; --i)
            store.record(Ping(kNow.addSecs(-3600 - i), false, "refusing.example"));
        // Puts as many stops as the state rules read pings after the three refusals. If stops took
        // up places, they would fill them all and the refusals would be out of sight.
        for (int i = kStatePings; i >= 1; --i) {
            StoredPing stopped = Ping(kNow.addSecs(-i), false, "refusing.example");
            stopped.answered = false;
            stopped.stopped = true;
            stopped.reason = "stopped";
            store.record(stopped);
            // The same ping goes to a second target that has nothing but stops. That says nothing
            // against the target, so it stays alive.
            stopped.target = "stopped.example";
            store.record(stopped);
        }
        const auto board = store.targets(kNow.addDays(-1), kNow);
        QCOMPARE(board.size(), std::size_t(2));
        QCOMPARE(board[0].state, TargetState::Failing); // the refusals behind the stops count
        // The stops count as sent, so the total is larger than the three refused.
        QCOMPARE(board[0].sent, 3 + kStatePings);
        QCOMPARE(board[0].refused, 3);
        QCOMPARE(board[1].state, TargetState::Alive);
        QCOMPARE(board[1].refused, 0);
        QVERIFY(!store.leftForDead("stopped.example", kNow));
        HistoryQuery query;
        query.since = kNow.addDays(-1);
        query.target = "stopped.example";
        const auto pings = store.history(query);
        QCOMPARE(int(pings.size()), kStatePings);
        QVERIFY(pings.front().stopped);
    }

    void takesOverTheLedger_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pings");
        QTest::addColumn<int>("unreadable");
        const QByteArray header =
            "# Quillcast ping ledger: time, verdict, target, blog, quiet until\n";
        const QByteArray good = "2026-12-14T17:00:00Z\taccepted\trpc.example\twww.myblog.com\t\n"
                                "2026-12-14T17:01:00Z\tslow-down\tslow.example\twww.myblog.com\t"
                                "2026-12-15T17:00:00Z\n";
        QTest::newRow("good lines") << header + good << 2 << 0;
        // The last line breaks off inside its verdict, as after a crash in the middle of a write.
        // The two lines before it are still taken over.
        QTest::newRow("torn last line") << header + good + "2026-12-14T17:02:00Z\tacc" << 2 << 1;
        // QByteArrayLiteral takes its length from the literal, so the zero byte stays inside;
        // built from a plain char pointer, the text would end there.
        QTest::newRow("garbage line")
            << header + QByteArrayLiteral("\x00\x01 not a line \xff\n") + good << 2 << 1;
        QTest::newRow("empty file") << QByteArray() << 0 << 0;
        QTest::newRow("header only") << header << 0 << 0;
        // Both pings are taken over, and the missing header is reported as one unreadable line.
        QTest::newRow("no header") << good << 2 << 1;
    }
    void takesOverTheLedger() {
        QFETCH(QByteArray, text);
        QFETCH(int, pings);
        QFETCH(int, unreadable);
        const QString file = path(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        const QString ledger = QFileInfo(file).dir().filePath(QStringLiteral("ledger.tsv"));
        QFile out(ledger);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(text), text.size()); // every byte, NULs included
        out.close();

        SqlitePingStore store(file);
        std::string problem;
        store.open(kNow, &problem);
        HistoryQuery all;
        all.since = kNow.addDays(-30);
        QCOMPARE(int(store.history(all).size()), pings);
        QCOMPARE(problem.empty(), unreadable == 0);
        // The sentence starts with the count, so a row with one unreadable line begins with "1
        // line".
        if (unreadable > 0)
            QVERIFY2(QString::fromStdString(problem).startsWith(
                         QStringLiteral("%1 line").arg(unreadable)),
                     problem.c_str());
        // The ledger is renamed and not deleted. The new name keeps the next opening from taking
        // it over again, while its text stays at hand.
        QVERIFY(!QFileInfo::exists(ledger));
        QVERIFY(QFileInfo::exists(ledger + QStringLiteral(".imported")));
        if (pings > 0) {
            QVERIFY(store.lastAccepted("rpc.example", "www.myblog.com"));
            QVERIFY(store.quietUntil("slow.example", kNow));
        }
        // Taken over once: a second start finds it done.
        SqlitePingStore again(file);
        // If the ledger were read twice, this store would hold double the pings.
        again.open(kNow, &problem);
        QCOMPARE(int(again.history(all).size()), pings);
    }

    void fileThatIsNotAStoreIsKeptAside() {
        const QString file = path("corrupt");
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(8192, 'x'));
        out.close();
        SqlitePingStore store(file);
        std::string problem;
        store.open(kNow, &problem);
        // The sentence has to name the place the file was moved to, so the user can find it.
        QVERIFY2(QString::fromStdString(problem).contains(file + QStringLiteral(".unreadable")),
                 problem.c_str());
        QVERIFY(store.isOpen());
        // The opening carried on with a new store under the old name, which records as usual.
        store.record(Ping(kNow, true));
        QVERIFY(store.lastAccepted("t", "b"));
        QCOMPARE(QFileInfo(file + QStringLiteral(".unreadable")).size(), qint64(8192));
    }

    void storeThatCannotBeOpenedRecordsNothingAndSaysWhy() {
        // A folder inside a regular file cannot be made, not even by root.
        const QString blocker = dir_.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString inside = blocker + QStringLiteral("/quillcast.db");
        SqlitePingStore store(inside);
        std::string problem;
        store.open(kNow, &problem);
        // The sentence names the store that could not be opened and not just the folder in the
        // way.
        QVERIFY2(QString::fromStdString(problem).contains(inside), problem.c_str());
        QVERIFY(!store.isOpen());
        store.record(Ping(kNow, true)); // nothing recorded, nothing thrown
        QVERIFY(!store.lastAccepted("t", "b"));
    }

    void fullDiskIsASentenceAndKeepsWhatWasRecorded() {
        // A disk that fills up while pings are recorded: the store is made here, then a child
        // whose files may grow only a little records until a write fails.
        const QString file = path("full");
        {
            SqlitePingStore store(file);
            store.open(kNow);
            QVERIFY(store.isOpen());
        }
        // Takes the larger of the file's size and 32768 bytes, plus 65536. A store of 20000 bytes
        // gives 32768 + 65536 = 98304. The limit lies above the present size, so the child can
        // open the store and record something before a write fails.
        const rlim_t limit = rlim_t(std::max<qint64>(QFileInfo(file).size(), 32768) + 65536);
        // The child answers by its exit code and by said. 0 means that a write failed with a
        // StoreError as it should, 1 that nothing failed, and 2 that the store did not open. The
        // text of the test failure then tells which.
        const ChildOutcome outcome = RunWithFileSizeLimit(limit, [&file](std::string& said) {
            SqlitePingStore store(file);
            store.open(kNow, &said);
            if (!store.isOpen())
                return 2;
            for (int i = 1; i <= 100000; ++i) {
                try {
                    store.record(Ping(kNow, true, "t", QByteArray::number(i).constData()));
                } catch (const StoreError& error) {
                    // Ping i failed, so i - 1 is the last one recorded. The number goes on a line
                    // of its own before the sentence; a failure at ping 57 gives 56.
                    said = std::to_string(i - 1) + "\n" + error.what();
                    return 0;
                }
            }
            return 1; // nothing failed
        });
        QVERIFY2(outcome.status == 0, outcome.said.c_str());
        const std::size_t newline = outcome.said.find('\n');
        const int recorded = std::stoi(outcome.said.substr(0, newline));
        const QString problem = QString::fromStdString(outcome.said.substr(newline + 1));
        QVERIFY2(problem.startsWith(QStringLiteral("Cannot ")) && problem.contains(file),
                 qPrintable(problem));
        QVERIFY(recorded > 0);
        // The pings before the failure are kept, and the failed one is not half there.
        SqlitePingStore store(file);
        std::string said;
        store.open(kNow, &said);
        QVERIFY2(said.empty(), said.c_str());
        // The number of the ping is its blog, so the last one recorded and the failed one can each
        // be asked for by name.
        QVERIFY(store.lastAccepted("t", std::to_string(recorded)));
        QVERIFY(!store.lastAccepted("t", std::to_string(recorded + 1)));
    }

    void threeProcessesRecordAtOnce() {
        const QString file = path("shared");
        constexpr int kEach = 300;
        std::vector<std::unique_ptr<QProcess>> children;
        // The three are started before any of them is waited for. The file does not exist yet, so
        // they also meet while it is being made.
        for (const char* target : {"a", "b", "c"})
            children.emplace_back(recorder(file, kEach, QString::fromLatin1(target)));
        for (auto& child : children) {
            QVERIFY(child->waitForFinished(120000));
            QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
        }
        SqlitePingStore store(file);
        store.open(QDateTime::currentDateTimeUtc());
        const auto board = store.targets(QDateTime::currentDateTimeUtc().addDays(-1),
                                         QDateTime::currentDateTimeUtc());
        QCOMPARE(board.size(), std::size_t(3));
        // A ping lost to a locked file would leave a target short of its 300.
        for (const auto& row : board)
            QCOMPARE(row.sent, kEach);
    }

    // The writers as threads of one process, each with a connection of its own on one file,
    // beside threads that read through read-only connections, as the command's reading
    // threads do: every ping and every page row is kept, and no reader sees more than was
    // written.
    void threadsRecordAtOnceBesideReaders() {
        const QString file = path("threads");
        {
            // Makes the store before the threads start, so that the readers, which do not create
            // one, have something to open.
            SqlitePingStore first(file);
            first.open(QDateTime::currentDateTimeUtc());
        }
        constexpr int kWriters = 3;
        constexpr int kEach = 150;
        // 150 pings with a page at 30, 60, 90, 120 and 150 make 5 pages per writer.
        constexpr std::size_t kPages = kEach / 30; // one page row written every 30 pings
        std::atomic_int writing{kWriters};
        std::atomic_int readsSeen{0};
        // One place per thread, the writers in 0 to 2 and the readers in 3 and 4. The vector has
        // its full size before the threads start and no two of them write to the same place, so no
        // lock is needed.
        std::vector<std::string> problems(kWriters + 2);
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w) {
            // The number is captured by value, since the loop goes on changing its variable while
            // the thread runs. The rest is captured by reference and outlives the threads, which
            // are joined below.
            threads.emplace_back([&, w] {
                SqlitePingStore store(file);
                store.open(QDateTime::currentDateTimeUtc(), &problems[w]);
                const std::string blog = "blog" + std::to_string(w);
                for (int i = 1; i <= kEach; ++i) {
                    store.record(Ping(QDateTime::currentDateTimeUtc(), true,
                                      ("w" + std::to_string(w)).c_str(), blog.c_str()));
                    if (i % 30 == 0)
                        store.writePages(
                            blog, {{"https://b.example/" + std::to_string(i), kNow, true, {}}},
                            {"https://b.example/sitemap.xml"});
                }
                // Counts down after the writer's last ping; at 0 the readers leave their loop.
                --writing;
            });
        }
        for (int r = 0; r < 2; ++r) {
            threads.emplace_back([&, r] {
                SqlitePingStore store(file);
                store.openToRead();
                if (!store.isOpen()) {
                    problems[kWriters + r] = "a reader could not open the store";
                    return;
                }
                while (writing > 0) {
                    for (const auto& row :
                         store.targets(kNow.addYears(-1), QDateTime::currentDateTimeUtc())) {
                        // Each target belongs to one writer, so at no moment can it have more than
                        // 150 pings. Fewer is to be expected while the writer is still busy.
                        if (row.sent < 0 || row.sent > kEach)
                            problems[kWriters + r] = "a reader saw " + std::to_string(row.sent);
                    }
                    if (store.knownPages("blog" + std::to_string(r)).size() > kPages)
                        problems[kWriters + r] = "a reader saw more page rows than written";
                    ++readsSeen;
                }
            });
        }
        // The problems are read after all threads have ended; before that, reading them would race
        // with the threads that fill them.
        for (std::thread& thread : threads)
            thread.join();
        for (const std::string& problem : problems)
            QVERIFY2(problem.empty(), problem.c_str());
        // Without this the test would pass even if the readers had come too late to read anything.
        QVERIFY(readsSeen > 0);
        SqlitePingStore store(file);
        store.open(QDateTime::currentDateTimeUtc());
        const auto board =
            store.targets(kNow.addYears(-1), QDateTime::currentDateTimeUtc().addSecs(1));
        QCOMPARE(board.size(), std::size_t(kWriters));
        for (const auto& row : board)
            QCOMPARE(row.sent, kEach);
        for (int w = 0; w < kWriters; ++w) {
            QCOMPARE(store.knownPages("blog" + std::to_string(w)).size(), kPages);
        }
    }

    void killedWhileRecordingKeepsEveryCommittedPing() {
        const QString file = path("killed");
        // The count is far beyond what the child can reach before it is killed, so it is still
        // writing when the signal comes.
        std::unique_ptr<QProcess> child(recorder(file, 1000000, QStringLiteral("k")));
        int committed = 0;
        // Waits until 200 pings are reported, and gives up when no output comes for 30 seconds.
        // The inner loop takes complete lines alone, so a number that has arrived in part is not
        // read as a smaller one.
        while (committed < 200 && child->waitForReadyRead(30000)) {
            while (child->canReadLine())
                committed = child->readLine().trimmed().toInt();
        }
        QVERIFY(committed >= 200);
        ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
        // The child has to be gone before the store is opened here, so that the check meets what a
        // dead writer leaves behind.
        QVERIFY(child->waitForFinished(10000));
        SqlitePingStore store(file);
        std::string problem;
        store.open(QDateTime::currentDateTimeUtc(), &problem);
        QVERIFY2(problem.empty(), problem.c_str());
        HistoryQuery all;
        all.since = QDateTime::currentDateTimeUtc().addDays(-1);
        // There may be more than were counted, because the child can commit further pings between
        // the last line read and the signal. There must not be fewer.
        QVERIFY(int(store.history(all).size()) >= committed);
    }
};

// The check for --record comes before Qt Test sees the arguments, as it would not know them. Five
// are the program's name, --record, the file, the count and the target. The application object is
// made first, since QProcess and applicationFilePath depend on it.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--record") == 0)
        return RecordAsChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                             QString::fromLocal8Bit(argv[4]));
    TestStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store.moc"
