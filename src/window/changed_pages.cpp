// SPDX-License-Identifier: MIT
#include "window/changed_pages.h"

#include "core/sources/blog_reading.h"
#include "core/sources/page_changes.h"
#include "core/store/ping_store.h"

#include <utility>

ChangedPages::ChangedPages(HttpTransport transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {}

ChangedPages::~ChangedPages() {
    stop();
}

void ChangedPages::stop() {
    reading_.cancel();
    began_ = nullptr;
    done_ = nullptr;
    blogs_.clear();
    prepared_.clear();
}

void ChangedPages::prepare(std::vector<Blog> blogs, const ChannelSettings& channels,
                           PingStore* store, std::function<void(std::size_t)> reading,
                           std::function<void(std::vector<PreparedNotices>)> done) {
    stop();
    blogs_ = std::move(blogs);
    channels_ = channels;
    store_ = store;
    began_ = std::move(reading);
    done_ = std::move(done);
    readNext();
}

void ChangedPages::readNext() {
    if (prepared_.size() == blogs_.size()) {
        const auto done = std::exchange(done_, nullptr);
        began_ = nullptr;
        blogs_.clear();
        done(std::exchange(prepared_, {}));
        return;
    }
    const std::size_t index = prepared_.size();
    began_(index);
    reading_.run(
        [inner = transport_, blog = blogs_[index]](const std::atomic_bool* cancelled) {
            // Every request of the reading carries the flag, so that Stop or closing the window
            // ends it at once rather than after its time limits.
            HttpTransport transport = [&inner, cancelled](HttpRequest request) {
                request.cancelled = cancelled;
                return inner(request);
            };
            Read read;
            try {
                read.sources = std::make_shared<BlogSources>(ReadBlogSources(
                    transport, blog.address,
                    blog.feed.empty() ? std::vector<std::string>{} : std::vector{blog.feed}));
            } catch (const std::exception& error) {
                read.error = error.what();
            }
            return read;
        },
        [this](const Read& read) { this->read(read); });
}

void ChangedPages::read(const Read& read) {
    if (!done_)
        return; // stopped: the answer is dropped
    prepared_.push_back(compare(blogs_[prepared_.size()].address, read));
    readNext();
}

PreparedNotices ChangedPages::compare(const std::string& address, const Read& read) {
    PreparedNotices prepared;
    prepared.address = address;
    if (!read.sources) {
        prepared.lineShown = true;
        prepared.line = {false, read.error};
        return prepared;
    }
    BlogSources& sources = *read.sources;
    PageChanges changes;
    try {
        changes = UpdatePages(
            store_, address, sources, QDateTime::currentDateTimeUtc(), kFirstReadingSpan, true,
            [&prepared](const std::string& problem) { prepared.storeProblem = problem; });
    } catch (const std::exception& error) {
        prepared.lineShown = true;
        prepared.line = {false, error.what()};
        return prepared;
    }
    std::string note = ReadingNote(sources, changes);
    if (changes.announce.empty()) {
        prepared.lineShown = true;
        prepared.noChanges = true;
        prepared.line = {true, note};
        return prepared;
    }
    prepared.changed = changes.announce.size();
    prepared.note = std::move(note);
    prepared.sitemaps = sources.topSitemaps;
    prepared.notices =
        PageNoticeRequests(channels_, changes.announce, FeedsListing(sources, changes.announce));
    // With IndexNow in use, a page stops waiting only when an IndexNow notice naming it is
    // accepted, also when none of them could be made.
    if (!SendsIndexNow(channels_))
        prepared.pagesWithoutNotice = std::move(changes.announce);
    return prepared;
}
