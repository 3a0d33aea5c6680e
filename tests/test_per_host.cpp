// SPDX-License-Identifier: MIT
// The page checks' scheduler: at most perHost works at a time for one host, the hosts side by
// side, each work's result in its own slot whatever order the works end in; and the page checks
// themselves across several loopback hosts. Counters and latches tell what ran together: no
// case asserts on time.
#include "core/sources/blog_reading.h"
#include "core/sources/page_check.h"
#include "core/sources/per_host.h"
#include "core/text/address.h"
#include "loopback_peer.h"
#include "platform/http_request.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds works until `count` of them have arrived. A work that waits longer than a generous
// guard gives up and marks the latch broken, so that a scheduler running fewer works at once
// than asked fails the case instead of hanging it.
class Latch {
public:
    explicit Latch(int count) : left_(count) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--left_ <= 0) {
            changed_.notify_all();
            return;
        }
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return left_ <= 0; }))
            broken_ = true;
    }
    bool broken() {
        std::lock_guard<std::mutex> lock(mutex_);
        return broken_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_;
    bool broken_ = false;
};

// How many works are in flight, and the most there ever were.
struct InFlight {
    std::atomic_int now{0};
    std::atomic_int most{0};
    void begin() {
        const int count = ++now;
        int seen = most;
        while (count > seen && !most.compare_exchange_weak(seen, count)) {
        }
    }
    void end() { --now; }
};

std::vector<std::string> Pages(const std::vector<std::string>& hosts, int each) {
    std::vector<std::string> urls;
    for (int i = 0; i < each; ++i) {
        for (const std::string& host : hosts)
            urls.push_back(host + "/p" + std::to_string(i));
    }
    return urls;
}

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace

class TestPerHost : public QObject {
    Q_OBJECT
    // Started before the cases: under ThreadSanitizer, starting the peer from a case, beside
    // QtTest's watchdog thread, ends the test program.
    QTemporaryDir site_;
    LoopbackPeer first_{site_.path()};
    LoopbackPeer second_{site_.path()};

private slots:
    // One host: exactly perHost works at once, never more, and each page's work runs once.
    void oneHostKeepsToPerHost_data() {
        QTest::addColumn<int>("perHost");
        QTest::addColumn<int>("pages");
        QTest::newRow("one at a time") << 1 << 6;
        QTest::newRow("three of twelve") << 3 << 12;
        QTest::newRow("four of thirteen") << 4 << 13;
        QTest::newRow("more workers allowed than pages") << 8 << 3;
    }
    void oneHostKeepsToPerHost() {
        QFETCH(int, perHost);
        QFETCH(int, pages);
        const std::vector<std::string> urls = Pages({"http://a.example"}, pages);
        const int together = std::min(perHost, pages);
        Latch firstWave(together);
        std::atomic_int begun{0};
        InFlight inFlight;
        std::vector<std::atomic_int> runs(urls.size());
        ForEachPerHost(urls, std::size_t(perHost), [&](std::size_t i) {
            inFlight.begin();
            ++runs[i];
            // The first works wait for one another: they can only all arrive side by side.
            if (begun++ < together)
                firstWave.arriveAndWait();
            Pause();
            inFlight.end();
        });
        QVERIFY2(!firstWave.broken(), "fewer works ran at once than the host allows");
        QCOMPARE(int(inFlight.most), together);
        for (const std::atomic_int& count : runs)
            QCOMPARE(int(count), 1);
    }

    // Several hosts: every host's perHost works in flight together, more than perHost in all,
    // and still no more than perHost for any one host.
    void hostsGoSideBySide() {
        constexpr int kPerHost = 2;
        const std::vector<std::string> hosts = {"http://a.example", "http://b.example",
                                                "https://c.example", "http://d.example:8080",
                                                "http://d.example:8081"};
        const std::vector<std::string> urls = Pages(hosts, 5);
        const int together = kPerHost * int(hosts.size());
        Latch firstWave(together);
        std::atomic_int begun{0};
        InFlight all;
        std::map<std::string, InFlight> byHost;
        for (const std::string& url : urls)
            byHost[PageHost(url)];
        QCOMPARE(byHost.size(), hosts.size());
        std::atomic_int ran{0};
        ForEachPerHost(urls, kPerHost, [&](std::size_t i) {
            InFlight& host = byHost.at(PageHost(urls[i]));
            all.begin();
            host.begin();
            if (begun++ < together)
                firstWave.arriveAndWait();
            Pause();
            host.end();
            all.end();
            ++ran;
        });
        QVERIFY2(!firstWave.broken(), "the hosts did not go side by side");
        QCOMPARE(int(ran), int(urls.size()));
        QCOMPARE(int(all.most), together);
        for (const auto& [name, host] : byHost)
            QVERIFY2(host.most == kPerHost, name.c_str());
    }

    // Works that end in the reverse of the order they began in: each result lands in its own
    // page's slot, and the call returns only once the last has ended.
    void worksEndingOutOfOrderKeepTheirSlots() {
        constexpr int kEach = 4;
        const std::vector<std::string> urls =
            Pages({"http://a.example", "http://127.0.0.1:1", "http://localhost:1"}, kEach);
        std::vector<std::string> results(urls.size());
        std::mutex mutex;
        std::condition_variable ended;
        std::map<std::string, std::vector<int>> endOrder; // per host, the works' places
        bool broken = false;
        ForEachPerHost(urls, kEach, [&](std::size_t i) {
            const std::string host = PageHost(urls[i]);
            const int place = int(i) / 3; // the page's place among its host's
            std::unique_lock<std::mutex> lock(mutex);
            // Each work waits for the one after it to end: the last begun ends first.
            if (!ended.wait_for(lock, std::chrono::seconds(20),
                                [&] { return int(endOrder[host].size()) == kEach - 1 - place; }))
                broken = true;
            lock.unlock();
            results[i] = "answer to " + urls[i];
            lock.lock();
            endOrder[host].push_back(place);
            ended.notify_all();
        });
        QVERIFY2(!broken, "the works of a host did not all run at once");
        QCOMPARE(endOrder.size(), std::size_t(3));
        for (const auto& [host, order] : endOrder)
            QCOMPARE(order, std::vector<int>({3, 2, 1, 0}));
        for (std::size_t i = 0; i < urls.size(); ++i)
            QCOMPARE(results[i], "answer to " + urls[i]);
    }

    void noPagesRunsNothing() {
        std::atomic_int ran{0};
        ForEachPerHost({}, 4, [&](std::size_t) { ++ran; });
        QCOMPARE(int(ran), 0);
    }

    // The page checks through curl on several loopback hosts at once (two peers, each by
    // address and by name): one answer per page, in the order asked.
    void pagesOnSeveralLoopbackHosts() {
        QVERIFY(first_.running() && second_.running());
        for (int i = 0; i < 6; ++i) {
            QFile page(site_.filePath(QStringLiteral("p%1.html").arg(i)));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(QStringLiteral("<html><head><title>Page %1</title></head>"
                                      "<body><p>Page %1</p></body></html>")
                           .arg(i)
                           .toUtf8());
        }
        const int before = int(first_.requests().size() + second_.requests().size());
        std::vector<std::string> bases;
        for (const LoopbackPeer* peer : {&first_, &second_}) {
            bases.push_back("http://127.0.0.1:" + std::to_string(peer->port()));
            bases.push_back("http://localhost:" + std::to_string(peer->port()));
        }
        std::vector<std::string> urls;
        std::vector<std::string> blogHosts;
        for (const std::string& base : bases) {
            blogHosts.push_back(PageHost(base + "/"));
            for (int i = 0; i < 6; ++i)
                urls.push_back(base + "/p" + std::to_string(i) + ".html");
            urls.push_back(base + "/gone.html");
        }
        const std::vector<PageAnswer> answers = LookAtPages(CurlTransport(), urls, blogHosts);
        QCOMPARE(answers.size(), urls.size());
        for (std::size_t i = 0; i < urls.size(); ++i) {
            const bool gone = urls[i].find("/gone.html") != std::string::npos;
            QVERIFY2(answers[i].look == (gone ? PageLook::Missing : PageLook::Indexable),
                     (urls[i] + ": " + answers[i].reason).c_str());
            QCOMPARE(answers[i].status, gone ? 404L : 200L);
            if (!gone)
                QCOMPARE(answers[i].address, urls[i]);
        }
        int requests = -before;
        for (const LoopbackPeer* peer : {&first_, &second_})
            requests += int(peer->requests().size());
        QCOMPARE(requests, int(urls.size()));
    }
};

QTEST_GUILESS_MAIN(TestPerHost)
#include "test_per_host.moc"
