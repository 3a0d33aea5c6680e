// SPDX-License-Identifier: MIT
// Work beside the window: a function run on Qt's thread pool with a flag that it checks to stop
// early, a busy state for the window to show, and the result brought back to the window's
// thread. A result is dropped when its context is destroyed first or a newer run replaced it.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class BackgroundTask {
public:
    // busy(true) runs as a run starts and busy(false) once it ended, on the context's thread.
    explicit BackgroundTask(QObject* context, std::function<void(bool)> busy = {})
        : context_(context), busy_(std::move(busy)) {}
    ~BackgroundTask() { drop(); }
    Q_DISABLE_COPY_MOVE(BackgroundTask)

    // Runs work(cancelled) on the pool, cancelled a flag that the work checks; then done(result)
    // on the context's thread, also after cancel(), so that the work can say how far it came.
    // A run still under way is cancelled and its result dropped.
    template <class Work, class Done> void run(Work work, Done done) {
        using Result = std::invoke_result_t<Work&, const std::atomic_bool*>;
        drop();
        auto flag = std::make_shared<std::atomic_bool>(false);
        auto* watcher = new QFutureWatcher<Result>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, context_,
                         [this, watcher, done = std::move(done)]() mutable {
                             finish();
                             done(watcher->result());
                         });
        flag_ = flag;
        watcher_ = watcher;
        if (busy_)
            busy_(true);
        // The work holds the flag, so that it reads a live one after the window is gone.
        watcher->setFuture(QtConcurrent::run(
            [work = std::move(work), flag]() mutable { return work(flag.get()); }));
    }
    bool running() const { return watcher_ != nullptr; }
    // Asks the run under way to stop at its next check.
    void cancel() {
        if (flag_)
            *flag_ = true;
    }
    bool cancelled() const { return flag_ && *flag_; }

private:
    // The run has ended: its busy state ends before done runs, so that done may start another.
    void finish() {
        watcher_->deleteLater(); // it is emitting finished
        watcher_ = nullptr;
        if (busy_)
            busy_(false);
    }
    // Never the watcher that is emitting: finish() let go of that one.
    void drop() {
        cancel();
        delete std::exchange(watcher_, nullptr);
    }

    QObject* context_;
    std::function<void(bool)> busy_;
    std::shared_ptr<std::atomic_bool> flag_; // of the latest run
    QFutureWatcherBase* watcher_ = nullptr;  // of the run under way
};
