// SPDX-License-Identifier: MIT
// Crawlers told from impostors: the reverse name under the engine's domain on a label boundary,
// confirmed by the forward lookup; verdicts cached for their lifetime; the system resolver on
// the loopback names /etc/hosts gives.
#include "core/crawls/crawler_verification.h"
#include "core/crawls/search_engines.h"
#include "platform/system_crawler_resolver.h"

#include <QTest>

#include <map>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// Answers from tables the test fills; an address or name in neither table is unanswered (a
// time-out), one mapped to an empty list is answered with nothing.
class StandInResolver : public CrawlerResolver {
public:
    std::map<std::string, std::vector<std::string>> names;
    std::map<std::string, std::vector<std::string>> addresses;
    int reverseCalls = 0;
    std::vector<std::string> forwardAsked;

    std::vector<NameLookup> reverse(const std::vector<std::string>& batch) override {
        reverseCalls += static_cast<int>(batch.size());
        return answer(batch, names);
    }
    std::vector<NameLookup> forward(const std::vector<std::string>& batch) override {
        forwardAsked.insert(forwardAsked.end(), batch.begin(), batch.end());
        return answer(batch, addresses);
    }

private:
    static std::vector<NameLookup>
    answer(const std::vector<std::string>& batch,
           const std::map<std::string, std::vector<std::string>>& table) {
        std::vector<NameLookup> lookups;
        for (const std::string& item : batch) {
            const auto found = table.find(item);
            lookups.push_back(found == table.end() ? NameLookup{}
                                                   : NameLookup{true, found->second});
        }
        return lookups;
    }
};

constexpr std::int64_t kNow = 1700000000000LL;

} // namespace

class TestCrawlerVerification : public QObject {
    Q_OBJECT

private slots:
    void namesUnderADomainOnALabelBoundary_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("engine");
        QTest::newRow("googlebot") << "crawl-66-249-66-1.googlebot.com"
                                   << "Google";
        QTest::newRow("google.com, final dot, upper case")
            << "rate-limited-proxy-66-249-90-77.GOOGLE.com."
            << "Google";
        QTest::newRow("bing") << "msnbot-157-55-39-1.search.msn.com"
                              << "Bing";
        QTest::newRow("yandex") << "spider-5-255-253-1.yandex.com"
                                << "Yandex";
        QTest::newRow("apple") << "17-58-101-179.applebot.apple.com"
                               << "Apple";
        QTest::newRow("seznam") << "fulltextrobot-77-75-77-62.seznam.cz"
                                << "Seznam";
        QTest::newRow("naver") << "crawl.211-249-40-1.web.naver.com"
                               << "Naver";
        QTest::newRow("domain itself") << "googlebot.com"
                                       << "Google";
        QTest::newRow("domain inside a longer name") << "googlebot.com.evil.example"
                                                     << "";
        QTest::newRow("no label boundary") << "evilgooglebot.com"
                                           << "";
        QTest::newRow("msn.com is not search.msn.com") << "host.msn.com"
                                                       << "";
        QTest::newRow("apple.com is not applebot.apple.com") << "mail.apple.com"
                                                             << "";
        QTest::newRow("a cloud's names are not the engine's") << "1.2.3.4.bc.googleusercontent.com"
                                                              << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void namesUnderADomainOnALabelBoundary() {
        QFETCH(QString, name);
        const SearchEngine* engine = EngineOfName(name.toStdString());
        QTEST(engine ? QString::fromStdString(engine->name) : QString(), "engine");
    }

    void userAgentsClaimEngines_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("engine");
        QTest::newRow("Googlebot")
            << "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"
            << "Google";
        QTest::newRow("Googlebot smartphone")
            << "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 "
               "(KHTML, like "
               "Gecko) Chrome/120.0 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
               "+http://www.google.com/bot.html)"
            << "Google";
        QTest::newRow("bingbot")
            << "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)"
            << "Bing";
        QTest::newRow("YandexBot")
            << "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)"
            << "Yandex";
        QTest::newRow("Applebot") << "Mozilla/5.0 (Macintosh) Safari/605.1.15 (Applebot/0.1)"
                                  << "Apple";
        QTest::newRow("SeznamBot")
            << "Mozilla/5.0 (compatible; SeznamBot/4.0; +https://o-seznam.cz/)"
            << "Seznam";
        QTest::newRow("Naver's Yeti") << "Mozilla/5.0 (compatible; Yeti/1.1; +https://naver.me/spd)"
                                      << "Naver";
        QTest::newRow("a browser")
            << "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120 Safari/537.36"
            << "";
        QTest::newRow("Yandex's browser app")
            << "Mozilla/5.0 (Linux) YaBrowser/23.1 YandexSearch/9.0"
            << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void userAgentsClaimEngines() {
        QFETCH(QString, agent);
        const SearchEngine* engine = EngineClaimedBy(agent.toStdString());
        QTEST(engine ? QString::fromStdString(engine->name) : QString(), "engine");
    }

    void addressesCompareAsAddresses_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("IPv4") << "66.249.66.1"
                              << "66.249.66.1" << true;
        QTest::newRow("IPv4 differs") << "66.249.66.1"
                                      << "66.249.66.10" << false;
        QTest::newRow("IPv6 written two ways") << "2001:4860:4801:10::1"
                                               << "2001:4860:4801:0010:0:0:0:0001" << true;
        QTest::newRow("IPv6 case") << "2a01:4F8::a"
                                   << "2a01:4f8::A" << true;
        QTest::newRow("IPv4-mapped") << "::ffff:66.249.66.1"
                                     << "66.249.66.1" << true;
        QTest::newRow("loopback") << "::1"
                                  << "0:0:0:0:0:0:0:1" << true;
        QTest::newRow("not addresses") << "googlebot.com"
                                       << "googlebot.com" << false;
        QTest::newRow("octet too big") << "66.249.66.256"
                                       << "66.249.66.256" << false;
        QTest::newRow("two gaps") << "1::2::3"
                                  << "1::2::3" << false;
        QTest::newRow("nine groups") << "1:2:3:4:5:6:7:8:9"
                                     << "1:2:3:4:5:6:7:8:9" << false;
        QTest::newRow("trailing colon") << "1:2:3:4:5:6:7:"
                                        << "1:2:3:4:5:6:7:" << false;
    }
    void addressesCompareAsAddresses() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(SameIpAddress(a.toStdString(), b.toStdString()), "same");
    }

    void claimsAreVerifiedByReverseAndForwardLookups_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("claimed");
        QTest::addColumn<int>("check");
        QTest::addColumn<int>("claim");
        QTest::newRow("verified Googlebot")
            << "66.249.66.1"
            << "Google" << int(AddressCheck::Engine) << int(ClaimVerdict::Verified);
        QTest::newRow("verified over IPv6")
            << "2001:4860:4801:10::1"
            << "Google" << int(AddressCheck::Engine) << int(ClaimVerdict::Verified);
        QTest::newRow("Bing's address claiming Google")
            << "157.55.39.1"
            << "Google" << int(AddressCheck::Engine) << int(ClaimVerdict::NotVerified);
        QTest::newRow("reverse name fine, forward elsewhere")
            << "203.0.113.5"
            << "Google" << int(AddressCheck::NotEngine) << int(ClaimVerdict::NotVerified);
        QTest::newRow("reverse name with the domain inside")
            << "203.0.113.6"
            << "Google" << int(AddressCheck::NotEngine) << int(ClaimVerdict::NotVerified);
        QTest::newRow("no reverse name")
            << "203.0.113.7"
            << "Bing" << int(AddressCheck::NotEngine) << int(ClaimVerdict::NotVerified);
        QTest::newRow("reverse lookup timed out")
            << "203.0.113.8"
            << "Bing" << int(AddressCheck::Unresolvable) << int(ClaimVerdict::Unresolvable);
        QTest::newRow("forward lookup timed out")
            << "203.0.113.9"
            << "Google" << int(AddressCheck::Unresolvable) << int(ClaimVerdict::Unresolvable);
        QTest::newRow("not an address")
            << "crawler.example"
            << "Google" << int(AddressCheck::NotEngine) << int(ClaimVerdict::NotVerified);
    }
    void claimsAreVerifiedByReverseAndForwardLookups() {
        QFETCH(QString, address);
        QFETCH(QString, claimed);
        StandInResolver resolver;
        resolver.names = {
            {"66.249.66.1", {"crawl-66-249-66-1.googlebot.com"}},
            {"2001:4860:4801:10::1", {"crawl-2001-4860-4801-10--1.googlebot.com"}},
            {"157.55.39.1", {"msnbot-157-55-39-1.search.msn.com"}},
            {"203.0.113.5", {"crawl-203-0-113-5.googlebot.com"}},
            {"203.0.113.6", {"crawl.googlebot.com.evil.example"}},
            {"203.0.113.7", {}},
            {"203.0.113.9", {"crawl-203-0-113-9.googlebot.com"}},
        };
        resolver.addresses = {
            {"crawl-66-249-66-1.googlebot.com", {"66.249.66.1"}},
            {"crawl-2001-4860-4801-10--1.googlebot.com",
             {"2001:4860:4801:0010:0000:0000:0000:0001"}},
            {"msnbot-157-55-39-1.search.msn.com", {"157.55.39.1"}},
            {"crawl-203-0-113-5.googlebot.com", {"66.249.66.2"}},
            {"crawl.googlebot.com.evil.example", {"203.0.113.6"}},
        };
        MemoryVerdictCache cache;
        const auto verdicts = VerifyAddresses({address.toStdString()}, resolver, cache, kNow);
        QCOMPARE(verdicts.size(), std::size_t(1));
        QTEST(int(verdicts[0].check), "check");
        QTEST(int(JudgeClaim(verdicts[0], claimed.toStdString())), "claim");
        // A name outside every engine's domain is never looked up forward.
        for (const std::string& name : resolver.forwardAsked)
            QVERIFY(EngineOfName(name) != nullptr);
    }

    void verdictsAreCachedForTheirLifetime() {
        StandInResolver resolver;
        resolver.names = {{"66.249.66.1", {"crawl-66-249-66-1.googlebot.com"}}};
        resolver.addresses = {{"crawl-66-249-66-1.googlebot.com", {"66.249.66.1"}}};
        MemoryVerdictCache cache;
        // Asked twice in one batch, looked up once, plus one unresolvable address.
        VerifyAddresses({"66.249.66.1", "66.249.66.1", "198.51.100.1"}, resolver, cache, kNow);
        QCOMPARE(resolver.reverseCalls, 2);
        QCOMPARE(cache.verdicts.size(), std::size_t(2));
        // Six days on: the verdict holds; the unresolvable one is asked again after its hour.
        const std::int64_t sixDays = 6LL * 24 * 3600 * 1000;
        auto later =
            VerifyAddresses({"66.249.66.1", "198.51.100.1"}, resolver, cache, kNow + sixDays);
        QCOMPARE(resolver.reverseCalls, 3);
        QCOMPARE(int(later[0].check), int(AddressCheck::Engine));
        QCOMPARE(later[0].checkedMs, kNow);
        // Past the week it is looked up again, and the new verdict replaces it.
        resolver.names["66.249.66.1"] = {"somewhere.example"};
        later = VerifyAddresses({"66.249.66.1"}, resolver, cache, kNow + kVerdictLifetimeMs);
        QCOMPARE(resolver.reverseCalls, 4);
        QCOMPARE(int(later[0].check), int(AddressCheck::NotEngine));
        QCOMPARE(int(cache.find("66.249.66.1")->check), int(AddressCheck::NotEngine));
    }

    // Whether the C library finds a name for 127.0.0.1 on this machine.
    static bool LoopbackHasName() {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char name[NI_MAXHOST];
        return getnameinfo(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback, name,
                           sizeof name, nullptr, 0, NI_NAMEREQD) == 0;
    }

    // The loopback names of /etc/hosts: no traffic leaves the machine.
    void systemResolverLooksUpLoopback() {
        SystemCrawlerResolver resolver(4, std::chrono::seconds(5));
        const auto names = resolver.reverse({"127.0.0.1", "not-an-address"});
        QCOMPARE(names.size(), std::size_t(2));
        QVERIFY(names[1].answered && names[1].results.empty());
        // A root without /etc/hosts gives 127.0.0.1 no name: the resolver then says as much,
        // as the C library does.
        if (!LoopbackHasName()) {
            QVERIFY(names[0].results.empty());
            return;
        }
        QVERIFY(names[0].answered && !names[0].results.empty());
        const auto addresses = resolver.forward({names[0].results[0]});
        QVERIFY(addresses[0].answered);
        bool back = false;
        for (const std::string& address : addresses[0].results)
            back = back || SameIpAddress(address, "127.0.0.1");
        QVERIFY(back);
    }

    // Lookups that outlast the limit are given up (unanswered), the batch still has one lookup for
    // each item.
    void aBatchUnderATinyTimeLimitGivesOneLookupEach() {
        SystemCrawlerResolver resolver(2, std::chrono::milliseconds(1));
        const auto names = resolver.reverse(std::vector<std::string>(6, "127.0.0.1"));
        QCOMPARE(names.size(), std::size_t(6));
    }
};

QTEST_APPLESS_MAIN(TestCrawlerVerification)
#include "test_crawler_verification.moc"
