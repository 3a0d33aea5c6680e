// SPDX-License-Identifier: MIT
#include "widgets/changed_pages.h"

#include "core/blog_reading.h"
#include "core/page_changes.h"
#include "core/ping_store.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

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
        request.cancelled = cancelled.get();
        return inner(request);
    };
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
    const BlogSources& sources = *read.sources;
    const PageChanges changes = UpdatePages(
        store_, address_, sources.entries, QDateTime::currentDateTimeUtc(), kFirstReadingSpan, true,
        [&prepared](const std::string& problem) { prepared.storeProblem = problem; });
    if (changes.announce.empty()) {
        prepared.lineShown = true;
        prepared.noChanges = true;
        prepared.line = {true, HeldBackNote(changes.heldBack.size())};
        done(std::move(prepared));
        return;
    }
    prepared.notices =
        PageNoticeRequests(channels_, changes.announce, FeedsListing(sources, changes.announce));
    // Without an IndexNow post, the publish stands for the pages.
    const bool indexNow =
        std::any_of(prepared.notices.begin(), prepared.notices.end(), [](const PageNotice& n) {
            return n.notice.kind == NoticeRequest::Kind::IndexNow && !n.pages.empty();
        });
    if (!indexNow) {
        for (PageNotice& publish : prepared.notices) {
            if (publish.notice.kind == NoticeRequest::Kind::WebSub)
                publish.pages = changes.announce;
        }
    }
    done(std::move(prepared));
}
