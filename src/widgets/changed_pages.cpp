// SPDX-License-Identifier: MIT
#include "widgets/changed_pages.h"

#include "core/blog_reading.h"
#include "core/page_changes.h"
#include "core/ping_store.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

// prepare() reads a blog's sources on a worker thread; the watcher's finished signal then brings
// the result to read() on this object's thread, which compares it with the store and hands done
// either one line to show or the notices to send. done_ also marks a reading as wanted: stop()
// empties it, so that a late result is dropped, and sets the shared flag that the requests carry.
ChangedPages::ChangedPages(HttpTransport transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, &ChangedPages::read);
}

ChangedPages::~ChangedPages() {
    stop();
}

void ChangedPages::stop() {
    if (cancelled_)
        *cancelled_ = true;
    done_ = nullptr;
}

void ChangedPages::prepare(const std::string& address, const std::string& feed,
                           const ChannelSettings& channels, PingStore* store,
                           std::function<void(PreparedNotices)> done) {
    stop();
    address_ = address;
    channels_ = channels;
    store_ = store;
    done_ = std::move(done);
    cancelled_ = std::make_shared<std::atomic_bool>(false);
    // Every request of the reading carries the flag, so that Stop or closing the window ends
    // it at once rather than after its time limits.
    HttpTransport transport = [inner = transport_, cancelled = cancelled_](HttpRequest request) {
        // request is this lambda's own copy. The captured shared pointer keeps the flag alive for
        // the worker after a new prepare() has replaced cancelled_ or this object is gone.
        request.cancelled = cancelled.get();
        return inner(request);
    };
    // The worker captures copies and not this, as it can outlive the object. Its exceptions become
    // text, which read() recognises by the missing sources.
    watcher_.setFuture(QtConcurrent::run([transport, address, feed] {
        Read read;
        try {
            read.sources = std::make_shared<BlogSources>(ReadBlogSources(
                transport, address, feed.empty() ? std::vector<std::string>{} : std::vector{feed}));
        } catch (const std::exception& error) {
            read.error = error.what();
        }
        return read;
    }));
}

void ChangedPages::read() {
    // done_ is emptied before the call, so that a done which starts another prepare() does not
    // lose the new callback.
    const auto done = std::exchange(done_, nullptr);
    if (!done)
        return; // stopped: the answer is dropped
    const Read read = watcher_.result();
    PreparedNotices prepared;
    prepared.address = address_;
    if (!read.sources) {
        prepared.lineShown = true;
        prepared.line = {false, read.error};
        done(std::move(prepared));
        return;
    }
    BlogSources& sources = *read.sources;
    PageChanges changes;
    try {
        // A store problem told to the callback travels beside the result; an exception replaces
        // the result with a refusal line.
        changes = UpdatePages(
            store_, address_, sources, QDateTime::currentDateTimeUtc(), kFirstReadingSpan, true,
            [&prepared](const std::string& problem) { prepared.storeProblem = problem; });
    } catch (const std::exception& error) {
        prepared.lineShown = true;
        prepared.line = {false, error.what()};
        done(std::move(prepared));
        return;
    }
    if (changes.announce.empty()) {
        // The notes "a" and "b" with the held-back text "c" become "a; b; c"; without any of them
        // the line stays empty.
        std::string note;
        for (const std::string& part : sources.notes)
            note += (note.empty() ? "" : "; ") + part;
        if (const std::string held = HeldBackNote(changes.heldBack.size()); !held.empty())
            note += (note.empty() ? "" : "; ") + held;
        prepared.lineShown = true;
        prepared.noChanges = true;
        prepared.line = {true, note};
        done(std::move(prepared));
        return;
    }
    prepared.notices =
        PageNoticeRequests(channels_, changes.announce, FeedsListing(sources, changes.announce));
    // Without IndexNow in use, the publish stands for the pages; with it, only an accepted
    // IndexNow notice naming a page clears it.
    if (!SendsIndexNow(channels_)) {
        for (PageNotice& publish : prepared.notices) {
            if (publish.notice.kind == NoticeRequest::Kind::WebSub)
                publish.pages = changes.announce;
        }
    }
    done(std::move(prepared));
}
