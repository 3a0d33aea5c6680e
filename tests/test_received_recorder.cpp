// SPDX-License-Identifier: MIT
// The writer of received pings: the pings that come while it writes go in the next transaction
// together, each is answered once its transaction ended, and a transaction that fails answers
// each of its pings with the failure.
#include "core/listen/received_recorder.h"
#include "core/store/store_error.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A store whose transactions are counted, and can be held until released, or made to fail.
class FakeStore : public ReceivedPingRecords {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> transactions; // the blogs of each, in order
    bool holding = false;                               // the next transaction waits
    bool inTransaction = false;
    std::string failure; // non-empty: each transaction throws it

    void recordReceived(const ReceivedPing& ping) override { recordAllReceived({ping}); }
    void recordAllReceived(const std::vector<ReceivedPing>& pings) override {
        std::unique_lock<std::mutex> hold(mutex);
        inTransaction = true;
        changed.notify_all();
        changed.wait(hold, [this] { return !holding; });
        inTransaction = false;
        if (!failure.empty())
            throw StoreError(failure);
        std::vector<std::string> blogs;
        for (const ReceivedPing& ping : pings)
            blogs.push_back(ping.blog);
        transactions.push_back(blogs);
    }
    std::vector<ReceivedPing> pendingReceived() override { return {}; }
    void markReceivedRead(const std::string&, const QDateTime&, const QDateTime&) override {}
    std::vector<ReceivedPing> receivedHistory(const HistoryQuery&) override { return {}; }

    void waitInTransaction() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return inTransaction; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(mutex);
        holding = false;
        changed.notify_all();
    }
};

ReceivedPing Ping(const std::string& blog) {
    ReceivedPing ping;
    ping.time = QDateTime::currentDateTimeUtc();
    ping.blog = blog;
    ping.method = "weblogUpdates.ping";
    ping.client = "127.0.0.1";
    return ping;
}

// What each ping was answered with: "ok", or its failure's sentence.
struct Answers {
    std::mutex mutex;
    std::map<std::string, std::string> byBlog;
    ReceivedRecorder::Done forPing(const std::string& blog) {
        return [this, blog](const std::string* failure) {
            std::lock_guard<std::mutex> hold(mutex);
            byBlog[blog] = failure ? *failure : "ok";
        };
    }
    std::size_t count() {
        std::lock_guard<std::mutex> hold(mutex);
        return byBlog.size();
    }
};

} // namespace

class TestReceivedRecorder : public QObject {
    Q_OBJECT

private slots:
    // While one transaction is held, the pings that come wait, unanswered, and then go in one
    // transaction together; each transaction's pings are handed on once committed.
    void pingsThatComeTogetherShareATransaction() {
        FakeStore store;
        store.holding = true;
        Answers answers;
        std::mutex handedMutex;
        std::vector<std::size_t> handed;
        ReceivedRecorder recorder(store, [&](std::vector<ReceivedPing> pings) {
            std::lock_guard<std::mutex> hold(handedMutex);
            handed.push_back(pings.size());
        });
        recorder.add(Ping("a"), answers.forPing("a"));
        store.waitInTransaction();
        for (const char* blog : {"b", "c", "d"})
            recorder.add(Ping(blog), answers.forPing(blog));
        QTest::qWait(50);
        QCOMPARE(answers.count(), std::size_t(0)); // none answered before its commit
        store.release();
        QTRY_COMPARE(answers.count(), std::size_t(4));
        recorder.stop();
        QCOMPARE(store.transactions,
                 (std::vector<std::vector<std::string>>{{"a"}, {"b", "c", "d"}}));
        QCOMPARE(handed, (std::vector<std::size_t>{1, 3}));
        for (const auto& [blog, answer] : answers.byBlog)
            QCOMPARE(answer, std::string("ok"));
    }

    // A transaction that fails answers each of its pings with the store's sentence, and hands
    // none on.
    void aFailedTransactionAnswersEachOfItsPings() {
        FakeStore store;
        store.holding = true;
        store.failure = "Cannot write the store /tmp/x.db: disk I/O error";
        Answers answers;
        std::atomic_int handed{0};
        ReceivedRecorder recorder(store, [&](std::vector<ReceivedPing>) { ++handed; });
        recorder.add(Ping("a"), answers.forPing("a"));
        store.waitInTransaction();
        recorder.add(Ping("b"), answers.forPing("b"));
        recorder.add(Ping("c"), answers.forPing("c"));
        store.release();
        QTRY_COMPARE(answers.count(), std::size_t(3));
        recorder.stop();
        for (const auto& [blog, answer] : answers.byBlog)
            QCOMPARE(answer, store.failure);
        QCOMPARE(handed.load(), 0);
        QVERIFY(store.transactions.empty());
    }

    // stop() writes what is queued; a ping after it is refused at once, and not written.
    void stopWritesWhatIsQueuedAndTakesNoMore() {
        FakeStore store;
        store.holding = true;
        Answers answers;
        ReceivedRecorder recorder(store, {});
        recorder.add(Ping("a"), answers.forPing("a"));
        store.waitInTransaction();
        recorder.add(Ping("b"), answers.forPing("b"));
        std::thread stopping([&] { recorder.stop(); });
        QTest::qWait(20);
        store.release();
        stopping.join();
        QCOMPARE(store.transactions, (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
        recorder.add(Ping("late"), answers.forPing("late"));
        QCOMPARE(answers.byBlog.at("late"), std::string("the listener is stopping"));
        QCOMPARE(store.transactions.size(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestReceivedRecorder)
#include "test_received_recorder.moc"
