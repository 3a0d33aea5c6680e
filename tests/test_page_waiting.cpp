// SPDX-License-Identifier: MIT
// The life of one page over a reading, as one table: what the store knew of it, whether a source
// lists it, whether its date moved on and what looking at it answered, against what the reading
// announces and whether the page waits after it.
#include "core/sources/page_waiting.h"

#include <QTest>

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);
const std::string kPage = "https://b.example/post/";
const std::string kNewAddress = "https://b.example/2024/post/";

// The page as the store knew it: "new" (not known), "announced", "waiting", or a state, with
// " waiting" for a state kept while the page waits ("removed waiting": still to announce as
// removed).
KnownPage Known(const QString& known) {
    KnownPage page{kPage, kNow.addDays(-3), false, kNow.addDays(-2)};
    QString state = known;
    if (state.endsWith(QLatin1String(" waiting")) || state == QLatin1String("waiting")) {
        page.waiting = true;
        state.chop(std::min<int>(state.size(), 8));
    }
    if (state != QLatin1String("announced") && state != QLatin1String("new"))
        page.state = state.trimmed().toStdString();
    page.checkedAt = kNow.addDays(-2);
    return page;
}

PageAnswer Answer(const QString& answer) {
    if (answer == QLatin1String("200"))
        return {PageLook::Indexable, kPage, {}, 200};
    if (answer == QLatin1String("moved"))
        return {PageLook::Indexable, kNewAddress, "it redirects to " + kNewAddress, 200};
    if (answer == QLatin1String("noindex"))
        return {PageLook::Noindex, kPage, "its robots meta tag says \"noindex\"", 200};
    if (answer == QLatin1String("304"))
        return {PageLook::Unchanged, kPage, "it answered 304 Not Modified", 304};
    const long status = answer.toLong();
    const PageLook look = status == 404 || status == 410   ? PageLook::Missing
                          : status == 403 || status == 429 ? PageLook::Refused
                                                           : PageLook::Unanswered;
    return {look, kPage, "it answered HTTP " + answer.toStdString(), status};
}

} // namespace

class TestPageWaiting : public QObject {
    Q_OBJECT

private slots:
    void onePageOverAReading_data() {
        QTest::addColumn<QString>("known");    // as Known() reads it
        QTest::addColumn<QString>("listed");   // "listed", "gone" (no source lists it), "copy"
                                               // (only a feed's copy kept from a 304 lists it)
        QTest::addColumn<bool>("dated");       // a source gives a later date than the store's
        QTest::addColumn<QString>("answer");   // "-": not looked at
        QTest::addColumn<QString>("announce"); // "", "page", "new address", "removed"
        QTest::addColumn<bool>("waitingAfter");
        QTest::addColumn<QString>("state");

        // A new page waits until a notice of it is accepted, unless it is not worth announcing.
        QTest::newRow("new, 200") << "new"
                                  << "listed" << true << "200"
                                  << "page" << true << "";
        QTest::newRow("new, not live yet") << "new"
                                           << "listed" << true << "404"
                                           << "" << true << "not live yet";
        QTest::newRow("new, noindex") << "new"
                                      << "listed" << true << "noindex"
                                      << "" << false << "noindex";
        QTest::newRow("new, moved on the blog") << "new"
                                                << "listed" << true << "moved"
                                                << "new address" << false << "moved";
        QTest::newRow("new, 503") << "new"
                                  << "listed" << true << "503"
                                  << "" << true << "";
        QTest::newRow("new, 403") << "new"
                                  << "listed" << true << "403"
                                  << "" << true << "";
        QTest::newRow("not live yet, then live") << "not live yet waiting"
                                                 << "listed" << false << "200"
                                                 << "page" << true << "";

        // Leaving the sources does not end the wait: a waiting page that still answers goes out.
        QTest::newRow("waiting, gone from the sources, 200") << "waiting"
                                                             << "gone" << false << "200"
                                                             << "page" << true << "";
        QTest::newRow("waiting, gone, moved") << "waiting"
                                              << "gone" << false << "moved"
                                              << "new address" << false << "moved";
        QTest::newRow("waiting, gone, 404") << "waiting"
                                            << "gone" << false << "404"
                                            << "removed" << true << "removed";
        QTest::newRow("waiting, gone, 403") << "waiting"
                                            << "gone" << false << "403"
                                            << "" << true << "";
        QTest::newRow("waiting, gone, noindex") << "waiting"
                                                << "gone" << false << "noindex"
                                                << "" << false << "noindex";

        // A page announced before.
        QTest::newRow("announced, unchanged") << "announced"
                                              << "listed" << false << "-"
                                              << "" << false << "";
        QTest::newRow("announced, a later date") << "announced"
                                                 << "listed" << true << "200"
                                                 << "page" << true << "";
        QTest::newRow("announced, gone, still answers") << "announced"
                                                        << "gone" << false << "200"
                                                        << "" << false << "unlisted";
        QTest::newRow("announced, gone, unchanged since looked at") << "announced"
                                                                    << "gone" << false << "304"
                                                                    << "" << false << "unlisted";
        QTest::newRow("announced, gone, 410") << "announced"
                                              << "gone" << false << "410"
                                              << "removed" << true << "removed";
        QTest::newRow("announced, gone, no answer") << "announced"
                                                    << "gone" << false << "503"
                                                    << "" << false << "";
        QTest::newRow("announced, only a stale copy lists it, 200") << "announced"
                                                                    << "copy" << false << "200"
                                                                    << "" << false << "";
        QTest::newRow("announced, only a stale copy lists it, 404")
            << "announced"
            << "copy" << false << "404"
            << "removed" << true << "removed";

        // Pages whose state a later reading undoes, or keeps.
        QTest::newRow("moved, gone, still redirects") << "moved"
                                                      << "gone" << false << "moved"
                                                      << "" << false << "moved";
        QTest::newRow("moved, gone, 404") << "moved"
                                          << "gone" << false << "404"
                                          << "removed" << true << "removed";
        QTest::newRow("unlisted, listed again") << "unlisted"
                                                << "listed" << false << "-"
                                                << "" << false << "";
        QTest::newRow("unlisted, still gone, 304") << "unlisted"
                                                   << "gone" << false << "304"
                                                   << "" << false << "unlisted";
        QTest::newRow("noindex, a later date, now indexable") << "noindex"
                                                              << "listed" << true << "200"
                                                              << "page" << true << "";
        QTest::newRow("noindex, unchanged") << "noindex"
                                            << "listed" << false << "-"
                                            << "" << false << "noindex";
        QTest::newRow("removed and announced, still gone") << "removed"
                                                           << "gone" << false << "-"
                                                           << "" << false << "removed";
        QTest::newRow("removed, listed again") << "removed"
                                               << "listed" << false << "200"
                                               << "page" << true << "";
        QTest::newRow("removed, still to announce as such") << "removed waiting"
                                                            << "gone" << false << "404"
                                                            << "removed" << true << "removed";
    }
    void onePageOverAReading() {
        QFETCH(QString, known);
        QFETCH(QString, listed);
        QFETCH(bool, dated);
        QFETCH(QString, answer);
        QFETCH(QString, announce);
        QFETCH(bool, waitingAfter);
        QFETCH(QString, state);

        KnownPage page =
            known == QLatin1String("new") ? KnownPage{kPage, {}, false, {}} : Known(known);
        const bool inSources = listed != QLatin1String("gone");
        PageRead read{inSources, dated ? kNow.addSecs(-60) : page.date, false};
        ReadPage(page, known != QLatin1String("new"), read, kNow.addDays(-2));
        const auto why = WhyLook(page, inSources, listed == QLatin1String("copy"), true, false);
        QCOMPARE(why.has_value(), answer != QLatin1String("-"));

        QString announced;
        if (why) {
            const PageVerdict verdict = JudgeLookedPage(page, *why, Answer(answer), kNow);
            QCOMPARE(page.checkedAt, kNow);
            if (verdict.then == PageVerdict::Then::AnnounceRemoved)
                announced = QStringLiteral("removed");
            else if (verdict.then == PageVerdict::Then::Announce)
                announced = verdict.address == kPage ? QStringLiteral("page")
                                                     : QStringLiteral("new address");
            QCOMPARE(verdict.then == PageVerdict::Then::KeepWaiting ||
                         verdict.then == PageVerdict::Then::LeaveOut,
                     !verdict.counted.empty());
        }
        QCOMPARE(announced, announce);
        QCOMPARE(page.waiting, waitingAfter);
        QCOMPARE(QString::fromStdString(page.state), state);
    }

    // A date that moved only because a source read for the first time dates the page (an Atom
    // twin or an API listing edits) is news only when it is recent.
    void aDateOnlyANewSourceGivesIsNewsWhenRecent_data() {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("newDate");
        QTest::addColumn<bool>("waitingAfter");
        QTest::newRow("new source, an old edit") << 5 << true << false;
        QTest::newRow("new source, a recent edit") << 1 << true << true;
        QTest::newRow("known source, an old edit") << 5 << false << true;
    }
    void aDateOnlyANewSourceGivesIsNewsWhenRecent() {
        QFETCH(int, daysAgo);
        QFETCH(bool, newDate);
        QFETCH(bool, waitingAfter);
        KnownPage page = Known(QStringLiteral("announced"));
        page.date = kNow.addDays(-10); // published long ago
        const QDateTime date = kNow.addDays(-daysAgo);
        PageRead read{true, date, false, newDate};
        QVERIFY(ReadPage(page, true, read, kNow.addDays(-2)));
        QCOMPARE(page.waiting, waitingAfter);
        QCOMPARE(page.date, date); // kept either way, so the edit is not news again
    }

    // A date earlier than the stored one replaces it when a source dates the page's edits (a
    // date once wrong is mended); a publish date alone leaves an edit seen before (by a twin
    // missing this time, or by the page's content) as it was.
    void anEarlierPublishDateKeepsTheEditSeen_data() {
        QTest::addColumn<bool>("datesEdits");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("an edit date") << true << true;
        QTest::newRow("a publish date") << false << false;
    }
    void anEarlierPublishDateKeepsTheEditSeen() {
        QFETCH(bool, datesEdits);
        QFETCH(bool, replaced);
        KnownPage page = Known(QStringLiteral("announced"));
        const QDateTime edited = page.date;
        const QDateTime published = edited.addDays(-5);
        PageRead read{true, published, false, false, datesEdits};
        QCOMPARE(ReadPage(page, true, read, kNow.addDays(-2)), replaced);
        QCOMPARE(page.date, replaced ? published : edited);
        QVERIFY(!page.waiting);
        // The edit date given again later is no news.
        PageRead again{true, edited, false, false, true};
        ReadPage(page, true, again, kNow.addDays(-2));
        QVERIFY(!page.waiting || replaced);
    }

    // A page no source lists is looked at again once a day, and then only asked whether it
    // changed since; a waiting one is looked at every reading, in full.
    void aPageNoSourceListsIsAskedOnceADay() {
        KnownPage page{kPage, kNow.addDays(-3), false, {}, kUnlisted};
        page.etag = "\"v1\"";
        page.lastModified = "Fri, 07 Jun 2024 10:00:00 GMT";
        QVERIFY(RecheckDue(page, kNow)); // never looked at
        page.checkedAt = kNow.addSecs(-23 * 3600);
        QVERIFY(!RecheckDue(page, kNow));
        page.checkedAt = kNow.addSecs(-24 * 3600);
        QVERIFY(RecheckDue(page, kNow));
        // One that just left its sources, looked at minutes ago when it was announced, is due.
        KnownPage left{kPage, kNow.addDays(-3), false, kNow.addSecs(-60)};
        left.checkedAt = kNow.addSecs(-60);
        QVERIFY(RecheckDue(left, kNow));
        QCOMPARE(CheckOf(page).etag, page.etag);
        QCOMPARE(CheckOf(page).lastModified, page.lastModified);
        page.waiting = true;
        page.checkedAt = kNow;
        QVERIFY(RecheckDue(page, kNow));
        QVERIFY(CheckOf(page).etag.empty() && CheckOf(page).lastModified.empty());
    }
};

QTEST_GUILESS_MAIN(TestPageWaiting)
#include "test_page_waiting.moc"
