// SPDX-License-Identifier: MIT
// When the listener reads pinged blogs, on a clock the test turns: one more reading after the
// one in progress however often a blog is pinged, once per interval at most, a few blogs at
// once, and a ping left from an earlier process read at once.
#include "core/listen/reading_queue.h"

#include <QTest>

namespace {

constexpr qint64 kMinute = 60000;

using Names = std::vector<std::string>;

} // namespace

class TestReadingQueue : public QObject {
    Q_OBJECT
private slots:
    // 20 pings in 10 seconds while the first reading takes 3: two readings, the second a
    // minute after the first.
    void aBurstOfPingsIsReadTwice() {
        ReadingQueue queue(kMinute, 4);
        std::vector<qint64> starts;
        qint64 readingEnds = -1;
        for (qint64 now = 0; now <= 5 * kMinute; now += 500) {
            if (now < 10000)
                queue.pinged("blog");
            if (readingEnds >= 0 && now >= readingEnds) {
                queue.finished("blog");
                readingEnds = -1;
            }
            for (const std::string& started : queue.start(now)) {
                QCOMPARE(started, std::string("blog"));
                starts.push_back(now);
                readingEnds = now + 3000;
            }
        }
        QCOMPARE(starts, (std::vector<qint64>{0, kMinute}));
        QVERIFY(queue.idle());
    }

    void onePingDuringAReadingIsOneMoreReading() {
        ReadingQueue queue(0, 1);
        queue.pinged("a");
        QCOMPARE(queue.start(0), Names{"a"});
        queue.pinged("a");
        queue.pinged("a");
        QCOMPARE(queue.start(10), Names{}); // still being read
        QCOMPARE(queue.waiting(), Names{"a"});
        queue.finished("a");
        QCOMPARE(queue.start(20), Names{"a"});
        queue.finished("a");
        QCOMPARE(queue.start(30), Names{});
        QVERIFY(queue.idle());
    }

    void theIntervalSaysWhenTheNextReadingIsDue() {
        ReadingQueue queue(kMinute, 2);
        queue.pinged("a");
        QCOMPARE(queue.due(), std::optional<qint64>(0));
        QCOMPARE(queue.start(1000), Names{"a"});
        queue.finished("a");
        queue.pinged("a");
        QCOMPARE(queue.due(), std::optional<qint64>(1000 + kMinute));
        QCOMPARE(queue.start(kMinute), Names{});
        QCOMPARE(queue.start(1000 + kMinute), Names{"a"});
        QCOMPARE(queue.due(), std::nullopt);
    }

    // At most `parallel` blogs at once, the others in the order they were pinged.
    void blogsAreReadUpToTheCapInTheirOrder() {
        ReadingQueue queue(kMinute, 2);
        for (const char* blog : {"c", "a", "d", "b"})
            queue.pinged(blog);
        QCOMPARE(queue.start(0), (Names{"c", "a"}));
        QCOMPARE(queue.readingCount(), std::size_t(2));
        QCOMPARE(queue.due(), std::nullopt); // waiting for a slot, not for a time
        QCOMPARE(queue.start(5), Names{});
        queue.finished("a");
        QCOMPARE(queue.due(), std::optional<qint64>(0));
        QCOMPARE(queue.start(10), Names{"d"});
        queue.finished("c");
        queue.finished("d");
        QCOMPARE(queue.start(20), Names{"b"});
        queue.finished("b");
        queue.finished("b"); // a second end changes nothing
        QCOMPARE(queue.readingCount(), std::size_t(0));
    }

    // A ping restored from the store is read at once, even for a blog this process read a
    // moment ago; a ping arriving after it is held to the interval again.
    void aRestoredPingIsReadAtOnce() {
        ReadingQueue queue(kMinute, 1);
        queue.restored("old");
        QCOMPARE(queue.start(0), Names{"old"});
        queue.finished("old");
        queue.restored("old");
        QCOMPARE(queue.start(10), Names{"old"});
        queue.finished("old");
        queue.pinged("old");
        QCOMPARE(queue.start(20), Names{});
        QCOMPARE(queue.start(10 + kMinute), Names{"old"});
    }
};

QTEST_GUILESS_MAIN(TestReadingQueue)
#include "test_reading_queue.moc"
