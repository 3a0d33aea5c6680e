// SPDX-License-Identifier: MIT
// Verified fetches tied to the pages' announcements: the first fetch after it per engine, the
// pages never fetched, the fetches of pages never announced, and the summary per blog and engine.
#include "core/crawls/crawler_verification.h"
#include "core/crawls/fetch_timing.h"
#include "core/crawls/search_engines.h"

#include <QTest>

namespace {

// Times and delays in these tests are in milliseconds, as offsets in hours from kAnnounced.
constexpr std::int64_t kHour = 3600LL * 1000;
constexpr std::int64_t kAnnounced = 1700000000000LL;
// The summaries are checked by position, Google at 0 and Bing at 1, so this order matters.
const std::vector<std::string> kEngines = {"Google", "Bing"};

// Finds the row for one page and engine. The reference points into timing, which must outlive it.
// A missing row ends the program through qFatal, so a caller can tell "never fetched" (a row with
// fetched false) from "no row at all".
const PageFetch& Row(const FetchTiming& timing, const std::string& url, const std::string& engine) {
    for (const PageFetch& row : timing.pages)
        if (row.url == url && row.engine == engine)
            return row;
    qFatal("no row");
}

class OneNameResolver : public CrawlerResolver {
public:
    // One result per address, in the order of the batch, since the answers carry no address to
    // match them by.
    std::vector<NameLookup> reverse(const std::vector<std::string>& batch) override {
        std::vector<NameLookup> out;
        for (const std::string& address : batch)
            out.push_back(address == "157.55.39.1"
                              ? NameLookup{true, {"msnbot-157-55-39-1.search.msn.com"}}
                              : NameLookup{true, {"host.attacker.example"}});
        return out;
    }
    std::vector<NameLookup> forward(const std::vector<std::string>& batch) override {
        return std::vector<NameLookup>(batch.size(), NameLookup{true, {"157.55.39.1"}});
    }
};

} // namespace

class TestFetchTiming : public QObject {
    Q_OBJECT

private slots:
    // The whole path from log records: an impostor Googlebot comes first, a verified bingbot
    // three hours after the announcement; only the bingbot counts.
    void bingbotThreeHoursLaterCountsAndTheImpostorDoesNot() {
        // The parts of a log record this test needs: who asked, what it claims to be, and when.
        struct Request {
            std::string address;
            std::string agent;
            std::int64_t timeMs;
        };
        // The impostor comes half an hour after the announcement, before the real crawler. Were it
        // counted, Google's row would show a fetch with a delay of 30 minutes.
        const std::vector<Request> requests = {
            {"203.0.113.66", "Mozilla/5.0 (compatible; Googlebot/2.1)", kAnnounced + kHour / 2},
            {"157.55.39.1", "Mozilla/5.0 (compatible; bingbot/2.0)", kAnnounced + 3 * kHour},
        };
        // Kept in the order of requests, because verdicts[i] is later read together with
        // requests[i].
        std::vector<std::string> addresses;
        for (const Request& request : requests)
            addresses.push_back(request.address);
        OneNameResolver resolver;
        MemoryVerdictCache cache;
        const std::vector<AddressVerdict> verdicts =
            VerifyAddresses(addresses, resolver, cache, kAnnounced + 4 * kHour);
        std::vector<VerifiedFetch> fetches;
        int impostors = 0;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // The agent text gives only the claim; the pointer is null when it names no known
            // engine. The address's verdict then decides whether the claim holds.
            const SearchEngine* claimed = EngineClaimedBy(requests[i].agent);
            QVERIFY(claimed);
            // Only a verified claim becomes a fetch. Its host is left empty, as in a log that
            // names none, so the page has to be found by its path.
            if (JudgeClaim(verdicts[i], claimed->name) == ClaimVerdict::Verified)
                fetches.push_back({claimed->name, "", "/2024/a-post/", requests[i].timeMs, 200});
            else
                ++impostors;
        }
        QCOMPARE(impostors, 1);
        const FetchTiming timing = TieFetchesToNotices(
            {{"myblog.example", "https://myblog.example/2024/a-post/", kAnnounced}}, fetches,
            kEngines);
        const PageFetch& bing = Row(timing, "https://myblog.example/2024/a-post/", "Bing");
        QVERIFY(bing.fetched);
        QCOMPARE(bing.delayMs, 3 * kHour);
        QCOMPARE(bing.status, 200);
        // Google still has a row for the page, with fetched false; Row would abort if it were left
        // out.
        QVERIFY(!Row(timing, "https://myblog.example/2024/a-post/", "Google").fetched);
        // One blog and two engines give two summaries, one of them for an engine that fetched
        // nothing.
        QCOMPARE(timing.summaries.size(), std::size_t(2));
        QCOMPARE(timing.summaries[0].engine, std::string("Google"));
        QCOMPARE(timing.summaries[0].neverFetched, 1);
        // With no fetch there is no median, so the optional is empty and not 0, which would read
        // as an instant fetch.
        QVERIFY(!timing.summaries[0].medianDelayMs);
        // Three hours is past the first hour but inside the first day.
        QCOMPARE(timing.summaries[1].withinHour, 0);
        QCOMPARE(timing.summaries[1].withinDay, 1);
        QCOMPARE(*timing.summaries[1].medianDelayMs, 3 * kHour);
    }

    void firstFetchAfterTheAnnouncementByHostAndPath() {
        // The two URLs differ in host and in the case of their escapes, %c3%a9 against %C3%A9. The
        // fetches use capitals only, so a's page is found only if that case is ignored.
        const std::vector<AnnouncedPage> pages = {
            {"a.example", "https://a.example/p?x=%c3%a9", kAnnounced},
            {"b.example", "https://b.example/p?x=%C3%A9", kAnnounced + kHour},
        };
        const std::vector<VerifiedFetch> fetches = {
            // Listed out of order; the earliest after each announcement wins.
            {"Google", "a.example", "/p?x=%C3%A9", kAnnounced + 5 * kHour, 304},
            {"Google", "a.example", "/p?x=%C3%A9", kAnnounced + 2 * kHour, 200},
            // Before its announcement: not counted.
            {"Google", "b.example:443", "/p?x=%C3%A9", kAnnounced + kHour / 2, 200},
            {"Google", "", "http://B.example/p?x=%C3%A9", kAnnounced + 9 * kHour, 404},
            // Another host's page of the same path.
            {"Bing", "c.example", "/p?x=%C3%A9", kAnnounced + kHour, 200},
            {"Bing", "c.example", "/p?x=%C3%A9", kAnnounced + 2 * kHour, 200},
            {"Bing", "a.example", "/feed/", kAnnounced, 200},
            {"Yandex", "a.example", "/p?x=%C3%A9", kAnnounced, 200}, // not an engine asked for
        };
        const FetchTiming timing = TieFetchesToNotices(pages, fetches, kEngines);
        // Both of a's fetches come after its announcement; the one at +2 h wins over the one at +5
        // h, and its status 200 comes with it.
        const PageFetch& a = Row(timing, pages[0].url, "Google");
        QVERIFY(a.fetched);
        QCOMPARE(a.delayMs, 2 * kHour);
        QCOMPARE(a.status, 200);
        const PageFetch& b = Row(timing, pages[1].url, "Google");
        QVERIFY(b.fetched);
        // Announced at +1 h and fetched at +9 h, which makes 8 h. The fetch at +0.5 h came too
        // early, and the one that counts names its host in the target, with a capital B.
        QCOMPARE(b.delayMs, 8 * kHour);
        QCOMPARE(b.status, 404);
        QVERIFY(!Row(timing, pages[0].url, "Bing").fetched);
        // Fetches are grouped by host and target: c.example's two make one entry, a.example's
        // /feed/ the other. The early fetch of b's page and the Yandex one are in neither.
        QCOMPARE(timing.unannounced.size(), std::size_t(2));
        QCOMPARE(timing.unannounced[0].host, std::string("c.example"));
        QCOMPARE(timing.unannounced[0].count, std::uint64_t(2));
        QCOMPARE(timing.unannounced[0].firstMs, kAnnounced + kHour);
        QCOMPARE(timing.unannounced[1].target, std::string("/feed/"));
    }

    void summaryCountsAndPercentiles() {
        std::vector<AnnouncedPage> pages;
        std::vector<VerifiedFetch> fetches;
        // Ten pages fetched 30 min, 2 h, 3 h ... and two never.
        const std::int64_t delays[] = {kHour / 2,   2 * kHour,  3 * kHour,   20 * kHour,
                                       30 * kHour,  50 * kHour, 100 * kHour, 160 * kHour,
                                       200 * kHour, 300 * kHour};
        // Each page is announced an hour after the one before, so delays must be taken from a
        // page's own announcement. Page 9 is announced at +9 h and fetched at +309 h: 300 h.
        for (int i = 0; i < 12; ++i) {
            const std::string url = "https://a.example/" + std::to_string(i);
            pages.push_back({"a.example", url, kAnnounced + i * kHour});
            // Pages 10 and 11 get no fetch and make up neverFetched.
            if (i < 10)
                fetches.push_back(
                    {"Bing", "", "/" + std::to_string(i), kAnnounced + i * kHour + delays[i], 200});
        }
        const FetchTiming timing = TieFetchesToNotices(pages, fetches, {"Bing"});
        QCOMPARE(timing.summaries.size(), std::size_t(1));
        const EngineSummary& s = timing.summaries[0];
        QCOMPARE(s.announced, 12);
        QCOMPARE(s.fetched, 10);
        QCOMPARE(s.neverFetched, 2);
        // The counts include one another: 0.5 h is within the hour; 2, 3 and 20 h bring the day to
        // 4; 30, 50, 100 and 160 h bring the week (168 h) to 8.
        QCOMPARE(s.withinHour, 1);
        QCOMPARE(s.withinDay, 4);
        QCOMPARE(s.withinWeek, 8);
        // Of ten sorted delays the median is the fifth, 30 h, and not the mean of the fifth and
        // sixth, 40 h. The 90th percentile is the ninth, 200 h. Pages never fetched take no part.
        QCOMPARE(*s.medianDelayMs, 30 * kHour);
        QCOMPARE(*s.p90DelayMs, 200 * kHour);
        QVERIFY(timing.unannounced.empty());
    }
};

QTEST_APPLESS_MAIN(TestFetchTiming)
#include "test_fetch_timing.moc"
