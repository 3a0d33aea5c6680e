// SPDX-License-Identifier: MIT
#include "window_notices.h"

#include "core/errors.h"
#include "core/ping_store.h"
#include "ping_recorder.h"
#include "remembered_settings.h"
#include "widgets/results_view.h"

// Gets a blog's IndexNow and WebSub notices ready, hands them to the run and records which pages
// were accepted. prepare() comes first: it either calls back at once or has ChangedPages read the
// blog's sources and keeps the result in prepared_. pings() then builds the notices from that
// result if it belongs to the current blog, else from the channel settings, and answered() uses it
// to mark pages in the store. stop() ends the reading and clears prepared_. An empty
// sourceTransport is replaced by transport.
WindowNotices::WindowNotices(HttpTransport transport, HttpTransport sourceTransport, Window window,
                             QObject* parent)
    : QObject(parent), window_(std::move(window)), indexNow_(transport, &JudgeIndexNowAnswer),
      webSub_(transport, &JudgeWebSubAnswer),
      changedPages_(new ChangedPages(sourceTransport ? sourceTransport : transport, this)) {}

std::string WindowNotices::feedOf(const QString& address) const {
    return window_.feeds->value(address).toStdString();
}

void WindowNotices::prepare(std::function<void()> ready) {
    // Cleared ahead of the early return too, so a result from an earlier run is not used for this
    // one.
    prepared_.reset();
    const ChannelSettings& channels = window_.settings->channels();
    const bool anyNotice = SendsIndexNow(channels) || !channels.webSubHub.empty();
    if (!window_.settings->changedOnly() || !anyNotice) {
        ready();
        return;
    }
    const QString address = window_.blogAddress();
    changedPages_->prepare(address.toStdString(), feedOf(address), channels,
                           window_.recorder->store(),
                           [this, ready = std::move(ready)](PreparedNotices prepared) {
                               // Stored before ready() runs, because ready() may go straight to
                               // pings(), which reads prepared_.
                               prepared_ = std::move(prepared);
                               window_.guard([&] {
                                   showPrepared(*prepared_);
                                   ready();
                               });
                           });
    window_.showStatus(QStringLiteral("Reading the sitemap and feed of ") + address +
                       QStringLiteral(" for the pages that changed…"));
}

void WindowNotices::showPrepared(const PreparedNotices& prepared) {
    window_.showStatus(prepared.storeProblem.empty()
                           ? QString()
                           : QString::fromStdString("The pages of the blog were not kept: " +
                                                    WithFullStop(prepared.storeProblem)));
    window_.results->appendPrepared(prepared);
}

NoticePing WindowNotices::ping(const NoticeRequest& request, std::vector<std::string> pages) {
    const bool indexNow = request.kind == NoticeRequest::Kind::IndexNow;
    NoticePing notice;
    notice.target = QString::fromStdString(request.target);
    // Points at a member, so a notice must not be used after this object is gone.
    notice.channel = indexNow ? &indexNow_ : &webSub_;
    notice.channelName = indexNow ? "indexnow" : "websub";
    notice.job = {request.request.url, request.request.body, request.request.contentType};
    notice.error = request.error;
    notice.pages = std::move(pages);
    return notice;
}

std::vector<NoticePing> WindowNotices::pings() {
    const std::string address = window_.blogAddress().toStdString();
    std::vector<NoticePing> notices;
    // A prepared result with no notices still returns here: the empty list means nothing to
    // announce, not a fall back to the blog's address. A result for another blog is passed over.
    if (prepared_ && prepared_->address == address) {
        for (const PageNotice& prepared : prepared_->notices)
            notices.push_back(ping(prepared.notice, prepared.pages));
        return notices;
    }
    const QString blog = QString::fromStdString(address);
    for (const auto& request :
         NoticeRequestsFor(window_.settings->channels(), address, feedOf(blog)))
        notices.push_back(ping(request, {}));
    return notices;
}

int WindowNotices::count() const {
    const QString address = window_.blogAddress();
    const ChannelSettings& channels = window_.settings->channels();
    return int(SendsIndexNow(channels)) + int(SendsWebSub(channels, !feedOf(address).empty()));
}

void WindowNotices::answered(const NoticePing& notice, const PingOutcome& outcome) {
    PingStore* store = window_.recorder->store();
    // Notices built from the blog's address carry no pages, and a refused notice leaves its pages
    // unmarked. After stop() prepared_ is empty, so a late answer marks nothing.
    if (notice.pages.empty() || !outcome.verdict.accepted || !prepared_ || !store)
        return;
    try {
        store->markAccepted(prepared_->address, notice.pages, notice.channelName,
                            QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        window_.showStatus(QString::fromStdString(
            "The pages of the blog were not marked as announced: " + WithFullStop(error.what())));
    }
}

void WindowNotices::stop() {
    changedPages_->stop();
    prepared_.reset();
}
