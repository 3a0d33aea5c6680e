// SPDX-License-Identifier: MIT
// Work beside the window: the busy state around a run, the stop flag the work reads, and
// results that must not arrive, because their window is gone or a newer run replaced them.
#include "window/background_task.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {

// Work that waits for the test's word, then says whether it was asked to stop.
auto Waiting(QSemaphore& go) {
    // The lambda holds the semaphore by reference, so the semaphore must outlive the pool's work.
    // The flag is read only after acquire() returns, so the answer tells the state at the test's
    // release and not at the start of the run.
    return [&go](const std::atomic_bool* cancelled) {
        go.acquire();
        return cancelled->load() ? QStringLiteral("stopped") : QStringLiteral("done");
    };
}

// Members are destroyed in reverse order, so the task goes before the results that its done
// callbacks append to, and both go before the QObject base that serves as the task's context.
struct Window : QObject {
    QStringList results;
    BackgroundTask task{this};
};

} // namespace

class TestBackgroundTask : public QObject {
    Q_OBJECT

private slots:
    void resultComesBackOnTheWindowsThread() {
        QObject context;
        QStringList busy;
        BackgroundTask task(&context, [&busy](bool on) { busy << (on ? "busy" : "idle"); });
        QThread* worker = nullptr;
        QThread* answered = nullptr;
        task.run(
            [&worker](const std::atomic_bool*) {
                worker = QThread::currentThread();
                return 42;
            },
            [&](int value) {
                QCOMPARE(value, 42);
                QVERIFY(!task.running()); // so that done may start the next run
                answered = QThread::currentThread();
            });
        // The result can only arrive through this thread's event loop, which has not turned since
        // run(). The task therefore still counts as running here, even if the worker has already
        // finished.
        QVERIFY(task.running());
        QCOMPARE(busy, QStringList{"busy"});
        QTRY_VERIFY(answered);
        QCOMPARE(answered, QThread::currentThread());
        QVERIFY(worker != QThread::currentThread());
        QCOMPARE(busy, (QStringList{"busy", "idle"}));
    }

    // A stop is the work's to honour: done still hears how far it came.
    void cancelReachesTheWork() {
        QObject context;
        BackgroundTask task(&context);
        QSemaphore go;
        QString result;
        task.run(Waiting(go), [&result](const QString& value) { result = value; });
        // The work is still held at the semaphore, or has not started, so it is certain to find
        // the flag set once released.
        task.cancel();
        QVERIFY(task.cancelled());
        go.release();
        QTRY_COMPARE(result, QStringLiteral("stopped"));
    }

    void closedWindowGetsNoResult_data() {
        QTest::addColumn<bool>("taskOwnedByWindow");
        QTest::newRow("task of the window") << true;
        QTest::newRow("task outliving its context") << false;
    }
    void closedWindowGetsNoResult() {
        QFETCH(bool, taskOwnedByWindow);
        auto window = std::make_unique<Window>();
        QSemaphore go;
        bool answered = false;
        // Shared with the work so that the test can read what the flag said after the window, and
        // with it perhaps the task, is gone.
        auto stopped = std::make_shared<std::atomic_bool>(false);
        auto work = [&go, stopped](const std::atomic_bool* cancelled) {
            go.acquire();
            *stopped = cancelled->load();
            return 1;
        };
        std::unique_ptr<BackgroundTask> outliving;
        if (taskOwnedByWindow) {
            window->task.run(work, [&answered](int) { answered = true; });
        } else {
            outliving = std::make_unique<BackgroundTask>(window.get());
            outliving->run(work, [&answered](int) { answered = true; });
        }
        // The context dies while the work is still blocked, so the run always ends after its
        // window.
        window.reset();
        go.release();
        // Once the pool is idle, a result wrongly posted would already be queued, and
        // processEvents() would deliver it before the check. Deferred deletions are not handled by
        // processEvents() here, so they are sent explicitly.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!answered);
        // Destroying the task with its window asks the work to stop. A task that merely loses its
        // context drops the result but leaves the flag unset, so the second row expects false.
        QCOMPARE(stopped->load(), taskOwnedByWindow);
    }

    void newerRunReplacesTheOlder() {
        Window window;
        QSemaphore first;
        QSemaphore second;
        window.task.run(Waiting(first), [&window](const QString& value) {
            window.results << QStringLiteral("first ") + value;
        });
        window.task.run(Waiting(second), [&window](const QString& value) {
            window.results << QStringLiteral("second ") + value;
        });
        // The second run starts with a clear flag of its own, whatever became of the first.
        QVERIFY(!window.task.cancelled());
        // The newer work is let go first, and the older one may finish before or after it. Either
        // way only the newer result may be recorded.
        second.release();
        first.release();
        QTRY_VERIFY(!window.task.running());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(window.results, QStringList{"second done"});
    }
};

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "test_background_task.moc"
