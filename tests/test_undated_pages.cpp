// SPDX-License-Identifier: MIT
// Pages that no source dates: the fingerprint of their main content, which moves with an edit
// and stays with the page's frame, scripts, forms and comments; and the watcher, which fetches
// them with their own validators and dates the edited ones once.
#include "core/errors.h"
#include "core/sources/page_changes.h"
#include "core/sources/page_check.h"
#include "core/sources/page_fingerprint.h"
#include "core/sources/undated_pages.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Every date in these tests is counted from this one instant, which is also handed to the calls as
// the time of the reading, so no result depends on the clock.
const QDateTime kNow = QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);

// A blog post: the page's frame around an <article>, with what every answer changes (a nonce)
// in a script and the comment form inside the article, and a comment of the page's cache.
QByteArray Post(const QByteArray& article, const QByteArray& sidebar = "<a href=\"/old\">Old</a>",
                const QByteArray& nonce = "n0nce", const QByteArray& comment = "cached at 10:00") {
    // The nonce lands in six places, four of them within the article: the share script, the form's
    // action, the hidden field and the link in the label. The label's link matters most: links in
    // the article's text do count, so a fingerprint that walked into the form would move with each
    // nonce.
    return "<!DOCTYPE html>\n<html><head><title>A post</title>"
           "<script nonce=\"" +
           nonce + "\">var token = \"" + nonce +
           "\";</script></head>\n<body><nav><a href=\"/\">Home</a></nav>\n"
           "<div class=\"content\"><article>" +
           article + "<script>share(\"" + nonce + "\")</script><!-- " + comment +
           " -->\n<form action=\"/comment?n=" + nonce +
           "\"><input type=\"hidden\" name=\"nonce\" value=\"" + nonce +
           "\"><label>Say <a href=\"/rules?" + nonce +
           "\">something</a></label><textarea></textarea><button>Send</button></form>"
           "</article></div>\n<aside>" +
           sidebar + "</aside></body></html>\n";
}

// The tests edit this by replacing "/elsewhere", "second" or "The second." in a copy, since
// replace() works in place. Should the text here lose one of those, the edit would silently do
// nothing and the tests that expect a new fingerprint would fail.
const QByteArray kArticle = "<h1>Tuesday</h1>\n  <p>The first <em>paragraph</em> and a "
                            "<a href=\"/elsewhere\">link</a>.</p>\n  <p>The second.</p>";

// A page without <article> or <main>: its body without the frame is its content.
QByteArray Plain(const QByteArray& text, const QByteArray& nonce = "n0nce",
                 const QByteArray& menu = "<a href=\"/\">Home</a>") {
    // The menu is put into both header and footer, so one changed argument tests both. The nonce
    // goes into the style, script, noscript and template, none of which may count as content.
    return "<html><body><header><h1>My blog</h1>" + menu + "</header>\n<style>.x-" + nonce +
           " { color: red }</style>\n<div class=\"post\">" + text + "</div><script>window.n = \"" +
           nonce + "\";</script><noscript>" + nonce + "</noscript><template><p>" + nonce +
           "</p></template>\n<footer>" + menu + "</footer></body></html>";
}

// The size is passed along with the pointer, so a page holding NUL bytes is fingerprinted whole
// instead of ending at the first of them.
std::string Fingerprint(const QByteArray& page) {
    return MainContentFingerprint(std::string_view(page.constData(), std::size_t(page.size())));
}

// A site on a loopback of its own: each page's body and ETag, answering 304 to its ETag, and
// the requests it was sent. Safe to call from the watcher's threads.
struct Site {
    // Tests fill this by position as status, body and ETag, so the order of the fields matters. A
    // status of 0 stands for a site that gives no answer at all.
    struct Page {
        long status = 200;
        std::string body;
        std::string etag;
    };
    // Keyed by the full address exactly as requested; an address that is not in the map is
    // answered 404.
    std::map<std::string, Page> pages;
    // In order of arrival, which with several threads need not be the order asked. Tests read it
    // without the lock, so only once WatchPages has returned.
    std::vector<HttpRequest> requests;
    std::map<std::string, int> inFlight;
    int mostInFlight = 0; // at one host at once
    // How long each request stays open. Without some delay, requests from different threads might
    // hardly overlap and mostInFlight would say little.
    std::chrono::milliseconds delay{0};
    std::mutex lock;

    // The returned function holds a pointer to this Site, so the Site must outlive every use of
    // it. Each call notes the request and copies the page under the lock, waits without it, then
    // answers from its own copy.
    HttpTransport transport() {
        return [this](const HttpRequest& request) {
            const std::string host = request.url.substr(0, request.url.find('/', 8));
            Page page;
            {
                const std::lock_guard<std::mutex> hold(lock);
                requests.push_back(request);
                // The count is raised before the peak is taken, so the request now starting is
                // included. A host seen for the first time starts from 0.
                mostInFlight = std::max(mostInFlight, ++inFlight[host]);
                const auto found = pages.find(request.url);
                if (found == pages.end())
                    page.status = 404;
                else
                    page = found->second;
            }
            // The wait is outside both locked blocks. Sleeping with the lock held would make the
            // requests queue here and hide how many the watcher really sends at once.
            std::this_thread::sleep_for(delay);
            {
                // The count goes down before the throw below, so a page without an answer does not
                // leave its host counted as busy.
                const std::lock_guard<std::mutex> hold(lock);
                --inFlight[host];
            }
            if (page.status == 0)
                throw TransportError("No answer from " + request.url + ".");
            HttpResult answer;
            answer.etag = page.etag;
            // The check for an empty ETag is needed: a request without If-None-Match would
            // otherwise equal a page without an ETag and get a 304. If-Modified-Since is recorded
            // but plays no part in the answer.
            if (!page.etag.empty() && request.ifNoneMatch == page.etag) {
                answer.status = kNotModified;
                return answer;
            }
            answer.status = page.status;
            answer.body = page.body;
            // The same for each full answer, so a test can expect exactly this text back as
            // If-Modified-Since on the next request. A 304 leaves it empty.
            answer.lastModified = "Mon, 10 Jun 2024 10:00:00 GMT";
            return answer;
        };
    }

    const HttpRequest* requestFor(const std::string& url) {
        const auto found = std::find_if(requests.begin(), requests.end(),
                                        [&url](const HttpRequest& r) { return r.url == url; });
        return found == requests.end() ? nullptr : &*found;
    }
};

const std::string kPost = "http://b.example/post/";

} // namespace

class TestUndatedPages : public QObject {
    Q_OBJECT

private slots:
    // Each row gives two readings of a page and whether their fingerprints must be equal. Rows
    // with true guard against false news, rows with false against missed edits.
    void fingerprintFollowsTheMainContent_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("same");
        const QByteArray post = Post(kArticle);
        QTest::newRow("new sidebar link")
            << post << Post(kArticle, "<a href=\"/old\">Old</a><a href=\"/new\">New</a>") << true;
        QTest::newRow("fresh nonce in script and form")
            << post << Post(kArticle, "<a href=\"/old\">Old</a>", "f7e5h") << true;
        QTest::newRow("changed comment")
            << post << Post(kArticle, "<a href=\"/old\">Old</a>", "n0nce", "cached at 11:00")
            << true;
        // Covers four kinds of white space at once: runs within text, a non-breaking space for a
        // plain one, the indentation between blocks left out, and blanks around a link's address.
        QTest::newRow("white space only")
            << post
            << Post("<h1>Tuesday</h1><p>The   first\n\t<em>paragraph</em>&nbsp;and a "
                    "<a href=\" /elsewhere \">link</a>.</p><p>The second.</p>")
            << true;
        QTest::newRow("paragraph edited")
            << post << Post(QByteArray(kArticle).replace("The second.", "The second, mended."))
            << false;
        // A link mended or an image replaced is an edit its readers see.
        QTest::newRow("link in the article changed")
            << post << Post(QByteArray(kArticle).replace("/elsewhere", "/somewhere")) << false;
        QTest::newRow("image in the article changed")
            << Post(kArticle + "<img src=\"/a.png\">") << Post(kArticle + "<img src=\"/b.png\">")
            << false;
        // An article nested in the article counts as content, unlike the one inside the aside in
        // the next row.
        QTest::newRow("reader comment added inside the article")
            << post << Post(kArticle + "<article><p>Nice post.</p></article>") << false;
        QTest::newRow("article in a sidebar is frame")
            << post << Post(kArticle, "<article><p>Newest post</p></article>") << true;
        // The changed div is not a nav, aside or footer, so it can only be left out because it
        // stands outside <main>.
        QTest::newRow("main: frame around it changed")
            << QByteArray("<body><nav>a</nav><main><p>Text</p></main><div>side 1</div></body>")
            << QByteArray("<body><nav>b</nav><main><p>Text</p></main><div>side 2</div></body>")
            << true;
        QTest::newRow("main: text edited")
            << QByteArray("<body><main><p>Text</p></main></body>")
            << QByteArray("<body><main><p>Text too</p></main></body>") << false;
        QTest::newRow("body only: nonces in script, style, noscript, template")
            << Plain("<p>Words</p>") << Plain("<p>Words</p>", "f7e5h") << true;
        QTest::newRow("body only: frame changed")
            << Plain("<p>Words</p>")
            << Plain("<p>Words</p>", "n0nce", "<a href=\"/\">Home</a><a href=\"/new\">New</a>")
            << true;
        QTest::newRow("body only: white space only")
            << Plain("<p>Words and\n more words</p>")
            << Plain("\n  <p>\n    Words  and more\n    words\n  </p>\n") << true;
        QTest::newRow("body only: text edited")
            << Plain("<p>Words</p>") << Plain("<p>Other words</p>") << false;
        // Only the last word differs, inside tags that are never closed, so reading has to carry
        // on to the end of the broken page.
        QTest::newRow("broken markup: text edited")
            << QByteArray("<article><p>Open <b>tags <i>never closed")
            << QByteArray("<article><p>Open <b>tags <i>never shut") << false;
    }
    void fingerprintFollowsTheMainContent() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, same);
        const std::string first = Fingerprint(before);
        QCOMPARE(first.size(), std::size_t(64));
        // Equal to its own lower-case copy means that it holds no capitals. Fingerprints are
        // compared as plain strings, so a change of case would look like an edit.
        QCOMPARE(QByteArray::fromStdString(first).toLower(), QByteArray::fromStdString(first));
        // Comparing with the flag checks both directions: a fingerprint that moves when it should
        // stay fails just as one that stays when it should move.
        QCOMPARE(Fingerprint(after) == first, same);
    }

    void pageWithoutContentHasNoFingerprint_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space") << QByteArray(" \n\t ");
        QTest::newRow("head only") << QByteArray("<html><head><title>T</title></head></html>");
        QTest::newRow("scripts and frame only")
            << QByteArray("<body><nav>Menu</nav><script>x()</script><!-- c --><footer>f</footer>");
        // The length is given because the first byte is NUL: built from the literal alone, the
        // array would be empty and this row would repeat the first.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3);
    }
    void pageWithoutContentHasNoFingerprint() {
        QFETCH(QByteArray, page);
        // An empty string is the sign for "no fingerprint", and
        // validatorsAreSentOnlyWithAFingerprint relies on the same sign in what was kept.
        QCOMPARE(Fingerprint(page), std::string());
    }

    void onlyTheFirstBytesAreFingerprinted() {
        // The filler's text alone is as long as the limit, so with the markup before it both tails
        // lie wholly beyond the part that is read.
        const QByteArray filler = "<p>" + QByteArray(int(kFingerprintMaxBytes), 'w') + "</p>";
        const QByteArray page = "<article><p>Start</p>" + filler;
        QCOMPARE(Fingerprint(page + "<p>one tail</p>"), Fingerprint(page + "<p>other tail</p>"));
        // The filler is cut short, not dropped: the part of it within the limit still counts
        // towards the fingerprint.
        QVERIFY(Fingerprint(page) != Fingerprint("<article><p>Start</p>"));
    }

    void undatedPagesAreTakenInOrderUpToTheCap_data() {
        QTest::addColumn<std::size_t>("cap");
        QTest::addColumn<QStringList>("expected");
        // Pages with a publish date only come first, newest first; then the undated, as listed.
        QTest::newRow("cap 2") << std::size_t(2) << QStringList{"/p2", "/p1"};
        QTest::newRow("cap 3") << std::size_t(3) << QStringList{"/p2", "/p1", "/u1"};
        QTest::newRow("cap above")
            << std::size_t(50) << QStringList{"/p2", "/p1", "/u1", "/u2", "/u3"};
        // A cap of 0 turns the watch off; it does not mean "no limit".
        QTest::newRow("off") << std::size_t(0) << QStringList{};
    }
    // Of the seven entries, /d1 and /d2 carry an edit date and drop out. /p2, one day old, comes
    // before /p1, two days old, and the three undated ones follow, so a cap of 50 yields five.
    void undatedPagesAreTakenInOrderUpToTheCap() {
        QFETCH(std::size_t, cap);
        QFETCH(QStringList, expected);
        // An edit date (a sitemap's lastmod, an Atom updated) keeps a page out of the watch.
        const std::vector<PageEntry> entries = {{"/d1", kNow, false, false, true},
                                                {"/u1", {}},
                                                {"/p1", kNow.addDays(-2)},
                                                {"/u2", {}},
                                                {"/p2", kNow.addDays(-1)},
                                                {"/d2", kNow.addDays(-1), false, false, true},
                                                {"/u3", {}}};
        QStringList got;
        for (const std::string& url : UndatedPages(entries, cap))
            got << QString::fromStdString(url);
        QCOMPARE(got, expected);
    }

    // The whole round: a first fingerprint is kept without news; an edit dates the page with
    // the reading, which the comparison with the store takes for news once; the next reading of
    // the unchanged page (answered 304 for its ETag) is none.
    void editIsNewsOnceAndAFirstFingerprintIsNone() {
        Site site;
        site.pages[kPost] = {200, Post(kArticle).toStdString(), "\"v1\""};
        std::vector<PageEntry> entries = {{kPost, {}}};
        std::vector<KnownPage> known = {{kPost, {}, false, kNow.addDays(-3)}};

        // Nothing was kept yet, so this is the page's first reading and there is no earlier
        // fingerprint to differ from.
        std::vector<PageWatch> watched = WatchPages(site.transport(), {kPost}, {});
        QCOMPARE(watched.size(), std::size_t(1));
        QVERIFY(!watched[0].changed);
        QVERIFY(watched[0].problem.empty());
        QCOMPARE(watched[0].kept.fingerprint, Fingerprint(Post(kArticle)));
        QCOMPARE(watched[0].kept.etag, std::string("\"v1\""));
        QCOMPARE(DateChangedPages(entries, watched, kNow), std::size_t(0));
        QVERIFY(ComparePages(entries, known, kNow).announce.empty());

        // A fresh nonce, with a new ETag: fetched in full, no edit.
        std::vector<WatchedPage> kept = {watched[0].kept};
        site.pages[kPost] = {200, Post(kArticle, "<a href=\"/old\">Old</a>", "f7e5h").toStdString(),
                             "\"v2\""};
        watched = WatchPages(site.transport(), {kPost}, kept);
        QVERIFY(!watched[0].changed);
        // The new ETag replaces the old one even though nothing was edited. Were "v1" kept, each
        // later request would be answered in full again.
        QCOMPARE(watched[0].kept.etag, std::string("\"v2\""));
        QCOMPARE(site.requests.back().ifNoneMatch, std::string("\"v1\""));
        QCOMPARE(site.requests.back().ifModifiedSince,
                 std::string("Mon, 10 Jun 2024 10:00:00 GMT"));

        kept = {watched[0].kept};
        const QByteArray edited = Post(QByteArray(kArticle).replace("second", "second, mended"));
        site.pages[kPost] = {200, edited.toStdString(), "\"v3\""};
        watched = WatchPages(site.transport(), {kPost}, kept);
        QVERIFY(watched[0].changed);
        QCOMPARE(watched[0].kept.fingerprint, Fingerprint(edited));
        // The entry is dated in place, and the comparison below sees the edit only through that
        // date, so this call has to come before ComparePages.
        QCOMPARE(DateChangedPages(entries, watched, kNow), std::size_t(1));
        QCOMPARE(entries[0].date, kNow);
        PageChanges changes = ComparePages(entries, known, kNow);
        QCOMPARE(changes.announce, std::vector<std::string>{kPost});
        // The comparison hands back the pages to remember. They serve as the known pages in the
        // last round, which is what keeps the same edit from being announced again.
        known = changes.pages;
        known[0].waiting = false; // its notice was accepted

        kept = {watched[0].kept};
        // Starts again from an entry without a date, as a new reading of the sources would give
        // it; the old one still carries the date of the edit.
        entries = {{kPost, {}}};
        // An hour on, so that a page wrongly dated again would get a time newer than the one
        // remembered.
        const QDateTime later = kNow.addSecs(3600);
        watched = WatchPages(site.transport(), {kPost}, kept);
        QVERIFY(!watched[0].changed);
        QCOMPARE(site.requests.back().ifNoneMatch, std::string("\"v3\""));
        // The 304 came without a body, so this fingerprint can only have been carried over from
        // what was kept.
        QCOMPARE(watched[0].kept.fingerprint, kept[0].fingerprint);
        QCOMPARE(DateChangedPages(entries, watched, later), std::size_t(0));
        QVERIFY(ComparePages(entries, known, later).announce.empty());
    }

    // Validators alone, without a fingerprint to compare with, are not sent: a 304 to them
    // would tell nothing.
    void validatorsAreSentOnlyWithAFingerprint() {
        Site site;
        // The page's ETag is the very one kept below. If the watcher sent it, the site would
        // answer 304 without a body and there would be nothing to fingerprint.
        site.pages[kPost] = {200, Post(kArticle).toStdString(), "\"v1\""};
        const std::vector<PageWatch> watched =
            WatchPages(site.transport(), {kPost}, {{kPost, "\"v1\"", "yesterday", ""}});
        QCOMPARE(site.requests.size(), std::size_t(1));
        QVERIFY(site.requests[0].ifNoneMatch.empty() && site.requests[0].ifModifiedSince.empty());
        // The request asks for no more than the fingerprint reads, and a longer page is to be cut
        // there, not refused.
        QCOMPARE(site.requests[0].maxAnswerBytes, kFingerprintMaxBytes);
        QVERIFY(site.requests[0].cutOversized);
        QVERIFY(!watched[0].changed);
        QVERIFY(!watched[0].kept.fingerprint.empty());
    }

    void answersThatTellNothingKeepWhatWasKept_data() {
        QTest::addColumn<long>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        // The error page is a complete post that would yield a fingerprint of its own, so it has
        // to be turned down by its status and not by its content.
        QTest::newRow("server error") << 503L << Post("<p>Down</p>") << "answered HTTP 503";
        QTest::newRow("gone") << 410L << QByteArray() << "answered HTTP 410";
        // With status 0 the site throws a TransportError. The watcher must catch it and pass its
        // message on as the page's problem.
        QTest::newRow("no answer") << 0L << QByteArray() << "No answer from";
        QTest::newRow("a feed") << 200L
                                << QByteArray("<?xml version=\"1.0\"?><rss><channel/></rss>")
                                << "is not an HTML page";
        QTest::newRow("a PDF") << 200L << QByteArray("%PDF-1.7\n") << "is not an HTML page";
        QTest::newRow("nothing shown")
            << 200L << QByteArray("<!DOCTYPE html><html><body></body>") << "holds no text";
    }
    void answersThatTellNothingKeepWhatWasKept() {
        QFETCH(long, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        Site site;
        // The site's ETag differs from the kept "v1", so the answer is never a 304 and the row's
        // status and body do reach the watcher.
        site.pages[kPost] = {status, body.toStdString(), "\"v9\""};
        const WatchedPage kept = {kPost, "\"v1\"", "yesterday", Fingerprint(Post(kArticle))};
        const std::vector<PageWatch> watched = WatchPages(site.transport(), {kPost}, {kept});
        QVERIFY(!watched[0].changed);
        QCOMPARE(watched[0].kept.fingerprint, kept.fingerprint);
        // "v9" must not be stored beside the old fingerprint: a later 304 to it would vouch for a
        // body that this fingerprint was not made from.
        QCOMPARE(watched[0].kept.etag, kept.etag);
        QCOMPARE(watched[0].kept.lastModified, kept.lastModified);
        QVERIFY2(QString::fromStdString(watched[0].problem).contains(problem),
                 watched[0].problem.c_str());
    }

    // Hosts side by side, at most kPageChecksPerHost requests to each at once; the results in
    // the order asked, whatever order they came in.
    void pagesOfAHostAreWatchedFourAtATime() {
        Site site;
        site.delay = std::chrono::milliseconds(20);
        std::vector<std::string> urls;
        for (int i = 0; i < 12; ++i) {
            for (const char* host : {"http://a.example", "http://b.example"}) {
                urls.push_back(host + std::string("/p") + std::to_string(i));
                // The address is part of the text, so each page has its own fingerprint and a
                // result in the wrong place shows up below.
                site.pages[urls.back()] = {200, "<p>Page " + urls.back() + "</p>", ""};
            }
        }
        const std::vector<PageWatch> watched = WatchPages(site.transport(), urls, {});
        QCOMPARE(site.requests.size(), urls.size());
        // Only the upper bound is checked. How many requests really overlap depends on the
        // machine, so reaching the bound is not demanded.
        QVERIFY(site.mostInFlight <= int(kPageChecksPerHost));
        for (std::size_t i = 0; i < urls.size(); ++i) {
            QCOMPARE(watched[i].kept.url, urls[i]);
            QCOMPARE(watched[i].kept.fingerprint,
                     Fingerprint(QByteArray::fromStdString(site.pages[urls[i]].body)));
        }
    }

    void stoppedWatchSendsNothingAndKeepsWhatWasKept() {
        Site site;
        // The page differs from the kept fingerprint, so a watcher that read it in spite of the
        // stop would report a change.
        site.pages[kPost] = {200, Post("<p>Edited</p>").toStdString(), ""};
        const WatchedPage kept = {kPost, "", "", Fingerprint(Post(kArticle))};
        const std::atomic_bool cancelled{true};
        const std::vector<PageWatch> watched =
            WatchPages(site.transport(), {kPost}, {kept}, &cancelled);
        QVERIFY(site.requests.empty());
        QVERIFY(!watched[0].changed);
        QCOMPARE(watched[0].kept.fingerprint, kept.fingerprint);
        // The problem tells a page that was not looked at from one that was read and found
        // unchanged.
        QVERIFY(!watched[0].problem.empty());
    }

    // Only changed entries without an edit date take the reading's time; one that a source
    // dates by its edits keeps that date.
    void onlyChangedEntriesWithoutEditDatesAreDated() {
        std::vector<PageEntry> entries = {{"/a", {}},
                                          {"/b", {}},
                                          {"/c", kNow.addDays(-1), false, false, true},
                                          {"/d", kNow.addDays(-9)}};
        const std::vector<PageWatch> watched = {{{"/a", "", "", "f1"}, true},
                                                {{"/b", "", "", "f2"}, false},
                                                {{"/c", "", "", "f3"}, true},
                                                {{"/d", "", "", "f4"}, true}};
        // Three pages changed, but /c has an edit date of its own, which leaves /a and /d.
        QCOMPARE(DateChangedPages(entries, watched, kNow), std::size_t(2));
        QCOMPARE(entries[0].date, kNow);
        QVERIFY(!entries[1].date.isValid());
        QCOMPARE(entries[2].date, kNow.addDays(-1));
        // A publish date says nothing about edits, so the reading's time replaces it, here nine
        // days newer.
        QCOMPARE(entries[3].date, kNow);
    }
};

QTEST_GUILESS_MAIN(TestUndatedPages)
#include "test_undated_pages.moc"
