// SPDX-License-Identifier: MIT
#include "widgets/changed_pages.h"

#include "core/blog_reading.h"
#include "core/endpoint_list.h"
#include "core/page_changes.h"
#include "core/ping_store.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <set>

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
    reading_ = false;
    done_ = nullptr;
}

void ChangedPages::prepare(const std::string& address, const std::string& feed,
                           const ChannelSettings& channels, PingStore* store,
                           std::function<void(PreparedNotices)> done) {
    stop();
    reading_ = true;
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
    if (!reading_ || !done_)
        return; // stopped: the answer is dropped
    reading_ = false;
    const Read read = watcher_.result();
    PreparedNotices prepared;
    prepared.address = address_;
    if (!read.sources) {
        prepared.lineShown = true;
        prepared.line = {false, read.error};
        done_(std::move(prepared));
        return;
    }
    const BlogSources& sources = *read.sources;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<KnownPage> known;
    try {
        if (store_)
            known = store_->knownPages(address_);
    } catch (const std::exception& error) {
        prepared.storeProblem = error.what();
    }
    const PageChanges changes = ComparePages(sources.entries, known, now);
    try {
        if (store_)
            store_->writePages(address_, changes.pages);
    } catch (const std::exception& error) {
        prepared.storeProblem = error.what();
    }
    if (changes.announce.empty()) {
        prepared.lineShown = true;
        prepared.noChanges = true;
        prepared.line = {true, changes.heldBack.empty()
                                   ? std::string()
                                   : std::to_string(changes.heldBack.size()) +
                                         " held back, announced less than 10 minutes ago"};
        done_(std::move(prepared));
        return;
    }
    bool indexNow = false;
    if (SendsIndexNow(channels_)) {
        try {
            const IndexNowBatch batch =
                IndexNowBatchRequests(channels_.indexNowEngine, channels_.indexNowKey,
                                      channels_.indexNowKeyLocation, changes.announce);
            for (const IndexNowPost& post : batch.posts)
                prepared.notices.push_back({post.notice, post.pages});
            for (const RefusedPage& page : batch.refused) {
                PageNotice refused;
                refused.notice.target = TargetHost(IndexNowEngineBase(channels_.indexNowEngine));
                refused.notice.error = page.reason;
                prepared.notices.push_back(std::move(refused));
            }
            indexNow = !batch.posts.empty();
        } catch (const std::exception& error) {
            PageNotice refused;
            refused.notice.target = channels_.indexNowEngine;
            refused.notice.error = error.what();
            prepared.notices.push_back(std::move(refused));
        }
    }
    const std::set<std::string> changed(changes.announce.begin(), changes.announce.end());
    std::vector<std::string> feeds;
    for (std::size_t i = 0; i < sources.feeds.size() && i < sources.feedPages.size(); ++i) {
        const auto& listed = sources.feedPages[i];
        if (std::any_of(listed.begin(), listed.end(),
                        [&changed](const std::string& url) { return changed.count(url) > 0; }))
            feeds.push_back(sources.feeds[i]);
    }
    if (SendsWebSub(channels_, !feeds.empty())) {
        PageNotice publish;
        publish.notice.kind = NoticeRequest::Kind::WebSub;
        publish.notice.target = TargetHost(channels_.webSubHub);
        publish.notice.request = WebSubPublishRequest(channels_.webSubHub, feeds);
        // Without IndexNow, the publish stands for the pages.
        if (!indexNow)
            publish.pages = changes.announce;
        prepared.notices.push_back(std::move(publish));
    }
    done_(std::move(prepared));
}
