// SPDX-License-Identifier: MIT
// What changed on a blog since its last reading: the first reading, new and updated pages,
// pages without dates, pages still waiting, and pages held back after a recent notice.
#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"

#include <QTest>

namespace {

// A fixed clock keeps the rows repeatable: the tokens are turned into dates and back against it,
// and ComparePages gets it as the current time.
const QDateTime kNow = QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);

// "-" for no date, else hours before now ("+1" is an hour ahead).
QDateTime HoursAgo(const QString& token) {
    // Only a lone "-" means undated. A signed number is still a number: "1" gives 11:00, while
    // "-1" adds 3600 seconds and gives 13:00, an hour ahead.
    return token == u'-' ? QDateTime() : kNow.addSecs(qint64(-token.toDouble() * 3600));
}

QString HoursToken(const QDateTime& date) {
    // The inverse of HoursAgo, so a date made from "72" prints as "72" again and rows can be
    // compared as text. Whole hours keep the division exact.
    return date.isValid() ? QString::number(date.secsTo(kNow) / 3600.0) : QStringLiteral("-");
}

// "URL HOURS_AGO" each, then " n" when only a source never read before lists it; a date is an
// edit's, as a sitemap's lastmod is.
std::vector<PageEntry> Entries(const QStringList& lines) {
    std::vector<PageEntry> entries;
    for (const auto& line : lines) {
        const QStringList f = line.split(u' ');
        // The address and the hours must both be there, as they are indexed unchecked; only the
        // third field may be missing.
        PageEntry entry{f[0].toStdString(), HoursAgo(f[1]), f.size() > 2 && f[2] == u'n'};
        // The rows "older" and "back" expect an earlier date to replace the stored one, which
        // ReadPage does for an edit's date but not for a mere publish date.
        entry.datesEdits = entry.date.isValid();
        entries.push_back(entry);
    }
    return entries;
}

// "URL HOURS_AGO WAITING ACCEPTED_MINUTES_AGO" each, WAITING "w" or "-".
std::vector<KnownPage> Known(const QStringList& lines) {
    std::vector<KnownPage> pages;
    for (const auto& line : lines) {
        const QStringList f = line.split(u' ');
        // All four fields are required here. Dates count in hours but acceptance in minutes, so "a
        // 10 - 600" was dated and accepted at the same moment.
        KnownPage page{f[0].toStdString(), HoursAgo(f[1]), f[2] == u'w', {}};
        // With "-" lastAccepted stays an invalid date: no notice of the page was accepted yet.
        if (f[3] != u'-')
            page.lastAccepted = kNow.addSecs(-f[3].toInt() * 60);
        pages.push_back(page);
    }
    return pages;
}

QStringList Names(const std::vector<std::string>& urls) {
    QStringList names;
    for (const auto& url : urls)
        names << QString::fromStdString(url);
    return names;
}

} // namespace

// Qt Test runs each private slot. A slot ending in _data fills a table, and its namesake then runs
// once per row, fetching the columns by name, so names and types must agree in both.
class TestPageChanges : public QObject {
    Q_OBJECT

private slots:
    // What a page's answer says of it, for the cases the loopback table leaves out: the page is
    // http://b.example/post/, the blog's hosts b.example and www.b.example.
    void pageAnswersAreJudged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("robotsTags");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("finalUrl"); // empty: not redirected
        QTest::addColumn<int>("look");
        QTest::addColumn<QString>("address");
        const auto in = int(PageLook::Indexable);
        const QString post = QStringLiteral("http://b.example/post/");
        // The text before the colon could pass for a crawler's name, as in "somebot: noindex".
        // Here it is a directive with a date still ahead, so the page stays indexable.
        QTest::newRow("a directive with a colon is for every engine")
            << 200 << QStringList{"unavailable_after: 25 Jun 2030 15:00:00 PST"} << ""
            << "" << in << post;
        QTest::newRow("the second header line says noindex")
            << 200 << QStringList{"nofollow", "NOINDEX"} << ""
            << "" << int(PageLook::Noindex) << post;
        // The text closes the head itself, so the meta tag lands in the body and its noindex must
        // not count.
        QTest::newRow("a robots meta in the body is not in the head")
            << 200 << QStringList{}
            << "<title>t</title></head><body><meta name=robots content=noindex>"
            << "" << in << post;
        // Scheme and host ignore case and 80 is the default port of http, so this canonical names
        // the page itself.
        QTest::newRow("canonical differs in case and default port only")
            << 200 << QStringList{} << "<link rel=canonical href=\"HTTP://B.EXAMPLE:80/post/\">"
            << "" << in << post;
        QTest::newRow("canonical resolved against the base")
            << 200 << QStringList{} << "<base href=\"/other/\"><link rel=canonical href=\"page\">"
            << "" << int(PageLook::CanonicalElsewhere) << post;
        // An unquoted value ends at the space, so href is just "bot:" and the words after it are
        // stray attributes. Neither may make the page noindex or canonical elsewhere.
        QTest::newRow("a canonical link to no web address is passed over")
            << 200 << QStringList{} << "<link rel=\"canonical\" href=bot: noindex, nofollow>"
            << "" << in << post;
        QTest::newRow("redirected to the www twin")
            << 200 << QStringList{} << ""
            << "http://www.b.example/post/" << in << "http://www.b.example/post/";
        // The host is judged before the status: c.example is not among the blog's hosts, so the
        // 404 does not make the page Missing.
        QTest::newRow("redirected to another host, answering 404")
            << 404 << QStringList{} << ""
            << "http://c.example/post/" << int(PageLook::OtherHost) << "http://c.example/post/";
        QTest::newRow("403") << 403 << QStringList{} << ""
                             << "" << int(PageLook::Refused) << post;
        QTest::newRow("410") << 410 << QStringList{} << ""
                             << "" << int(PageLook::Missing) << post;
        QTest::newRow("204, no body") << 204 << QStringList{} << ""
                                      << "" << in << post;
    }
    void pageAnswersAreJudged() {
        QFETCH(int, status);
        QFETCH(QStringList, robotsTags);
        QFETCH(QString, head);
        QFETCH(QString, finalUrl);
        HttpResult answer;
        answer.status = status;
        for (const QString& tag : robotsTags)
            answer.robotsTags.push_back(tag.toStdString());
        // The head is left open so that a row's text falls inside it unless the row closes it.
        answer.body = ("<html><head>" + head).toStdString();
        answer.finalUrl = finalUrl.toStdString();
        if (!finalUrl.isEmpty())
            answer.redirects = {"http://b.example/post/"};
        const PageAnswer judged =
            JudgePageAnswer("http://b.example/post/", answer, {"b.example", "www.b.example"});
        QTEST(int(judged.look), "look");
        QTEST(QString::fromStdString(judged.address), "address");
    }
    void changesSinceTheLastReading_data() {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("sinceHours");
        QTest::addColumn<QStringList>("written"); // "URL HOURS_AGO WAITING"
        QTest::addColumn<QStringList>("announce");
        QTest::addColumn<QStringList>("heldBack");
        const QStringList none;

        // The span includes its edge: 48 hours is news, 72 is not. A date ahead counts as recent,
        // and an undated page is recorded without waiting.
        QTest::newRow("first reading: everything recorded, only recent pages are news")
            << none << QStringList{"a 1", "b 72", "c -", "d -1", "e 48"} << 48
            << QStringList{"a 1 w", "b 72 -", "c - -", "d -1 w", "e 48 w"}
            << QStringList{"a", "d", "e"} << none;
        QTest::newRow("first reading with a week's span")
            << none << QStringList{"a 1", "b 72", "c 200"} << 168
            << QStringList{"a 1 w", "b 72 w", "c 200 -"} << QStringList{"a", "b"} << none;
        QTest::newRow("first reading lists a page twice: its latest date counts")
            << none << QStringList{"a 100", "a 2", "a 50"} << 48 << QStringList{"a 2 w"}
            << QStringList{"a"} << none;
        // Once anything is known the span no longer applies to new pages. "a" has not changed, so
        // it is not among the written rows.
        QTest::newRow("later: new pages wait, dated long ago or undated")
            << QStringList{"a 10 - 600"} << QStringList{"a 10", "b 1000", "c -"} << 48
            << QStringList{"b 1000 w", "c - w"} << QStringList{"b", "c"} << none;
        // An earlier date is written but does not make the page wait; an equal or missing one
        // writes nothing.
        QTest::newRow("later: a newer date waits, the same, older or none does not")
            << QStringList{"new 10 - 600", "same 10 - 600", "older 10 - 600", "undated 10 - 600"}
            << QStringList{"new 5", "same 10", "older 20", "undated -"} << 48
            << QStringList{"new 5 w", "older 20 -"} << QStringList{"new"} << none;
        // The stored date lies 50000 hours ahead; if it stayed, no real edit could be later than
        // it.
        QTest::newRow("a date once in the future is replaced, and a later one is news again")
            << QStringList{"back -50000 - 600", "on 20 - 600"} << QStringList{"back 30", "on 20"}
            << 48 << QStringList{"back 30 -"} << none << none;
        // "both" is listed by a new and a known source, and the known one decides: it waits
        // although its date is 1000 hours old.
        QTest::newRow("a new source's pages are news only when recent")
            << QStringList{"a 10 - 600"}
            << QStringList{"a 10",       "old 1000 n",  "recent 1 n", "undated - n",
                           "known 1000", "both 1000 n", "both 1000"}
            << 48
            << QStringList{"old 1000 -", "recent 1 w", "undated - -", "known 1000 w", "both 1000 w"}
            << QStringList{"recent", "known", "both"} << none;
        QTest::newRow("later: a page that gains a date has changed")
            << QStringList{"a - - 600"} << QStringList{"a 3"} << 48 << QStringList{"a 3 w"}
            << QStringList{"a"} << none;
        // "a" and "gone" are announced but not written, since nothing in their records changed.
        // "done" was accepted 5 minutes ago but has no news, so it is not held back either.
        QTest::newRow("waiting pages stay waiting, listed or not")
            << QStringList{"a 10 w -", "gone 10 w 600", "done 10 - 5"}
            << QStringList{"a 10", "done 10"} << 48 << none << QStringList{"a", "gone"} << none;
        // Acceptance 5 or 9 minutes ago holds a page back; exactly 10 lets it go. Held pages are
        // still written as waiting, so a later reading can announce them.
        QTest::newRow("accepted minutes ago and changed again: held back")
            << QStringList{"a 10 - 5", "b 10 - 11", "c 10 w 9", "d 10 w 10"}
            << QStringList{"a 1", "b 1", "c 1", "d 10"} << 48
            << QStringList{"a 1 w", "b 1 w", "c 1 w"} << QStringList{"b", "d"}
            << QStringList{"a", "c"};
        QTest::newRow("nothing read: the known waiting pages still go")
            << QStringList{"a 10 w 600", "b 10 - 600"} << none << 48 << none << QStringList{"a"}
            << none;
        QTest::newRow("nothing known, nothing read") << none << none << 48 << none << none << none;
    }
    void changesSinceTheLastReading() {
        QFETCH(QStringList, known);
        QFETCH(QStringList, entries);
        QFETCH(int, sinceHours);
        QFETCH(QStringList, written);
        QFETCH(QStringList, announce);
        QFETCH(QStringList, heldBack);
        const PageChanges changes =
            ComparePages(Entries(entries), Known(known), kNow, std::chrono::hours(sinceHours));
        // Written pages are flattened to the table's own format. The lists are compared in order,
        // so a row must name its pages in the order ComparePages returns them.
        QStringList rows;
        for (const auto& page : changes.pages)
            rows << QString::fromStdString(page.url) + u' ' + HoursToken(page.date) + u' ' +
                        (page.waiting ? u'w' : u'-');
        QCOMPARE(rows, written);
        QCOMPARE(Names(changes.announce), announce);
        QCOMPARE(Names(changes.heldBack), heldBack);
    }

    // The first reading of a big blog, then a second with one page changed.
    void aSecondReadingFindsTheOneChange() {
        std::vector<PageEntry> entries;
        for (int i = 0; i < 20000; ++i)
            entries.push_back({"https://b.example/p" + std::to_string(i), kNow.addDays(-10)});
        // No known pages makes this a first reading, and ten days is beyond the default span, so
        // all pages are recorded and none announced.
        PageChanges first = ComparePages(entries, {}, kNow);
        QCOMPARE(first.pages.size(), entries.size());
        QVERIFY(first.announce.empty());
        entries[777].date = kNow.addSecs(-60);
        // The first result serves as the store. Only p777 has a later date, so just one of 20000
        // records is written again.
        const PageChanges second = ComparePages(entries, first.pages, kNow);
        QCOMPARE(second.pages.size(), std::size_t(1));
        QCOMPARE(second.announce, std::vector<std::string>{"https://b.example/p777"});
    }
};

// Runs the tests without a GUI application. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestPageChanges)
#include "test_page_changes.moc"
