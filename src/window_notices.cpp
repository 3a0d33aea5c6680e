// SPDX-License-Identifier: MIT
#include "window_notices.h"

#include "core/errors.h"
#include "core/ping_store.h"

WindowNotices::WindowNotices(HttpTransport transport, HttpTransport sourceTransport,
                             QObject* parent)
    : QObject(parent), indexNow_(transport, &JudgeIndexNowAnswer),
      webSub_(transport, &JudgeWebSubAnswer),
      changedPages_(new ChangedPages(sourceTransport ? sourceTransport : transport, this)) {}

bool WindowNotices::prepare(const std::string& address, const std::string& feed,
                            const ChannelSettings& channels, bool changedOnly, PingStore* store,
                            std::function<void(const PreparedNotices&)> done) {
    prepared_.reset();
    const bool anyNotice = SendsIndexNow(channels) || !channels.webSubHub.empty();
    if (!changedOnly || !anyNotice)
        return false;
    changedPages_->prepare(address, feed, channels, store,
                           [this, done = std::move(done)](PreparedNotices prepared) {
                               prepared_ = std::move(prepared);
                               done(*prepared_);
                           });
    return true;
}

NoticePing WindowNotices::ping(const NoticeRequest& request, std::vector<std::string> pages) {
    const bool indexNow = request.kind == NoticeRequest::Kind::IndexNow;
    NoticePing notice;
    notice.target = QString::fromStdString(request.target);
    notice.channel = indexNow ? &indexNow_ : &webSub_;
    notice.channelName = indexNow ? "indexnow" : "websub";
    notice.job = {request.request.url, request.request.body, request.request.contentType};
    notice.error = request.error;
    notice.pages = std::move(pages);
    return notice;
}

std::vector<NoticePing> WindowNotices::pings(const std::string& address, const std::string& feed,
                                             const ChannelSettings& channels) {
    std::vector<NoticePing> notices;
    if (prepared_ && prepared_->address == address) {
        for (const PageNotice& prepared : prepared_->notices)
            notices.push_back(ping(prepared.notice, prepared.pages));
        return notices;
    }
    for (const auto& request : NoticeRequestsFor(channels, address, feed))
        notices.push_back(ping(request, {}));
    return notices;
}

std::string WindowNotices::answered(const NoticePing& notice, const PingOutcome& outcome,
                                    PingStore* store) {
    if (notice.pages.empty() || !outcome.verdict.accepted || !prepared_ || !store)
        return {};
    try {
        store->markAccepted(prepared_->address, notice.pages, notice.channelName,
                            QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        return "The pages of the blog were not marked as announced: " + WithFullStop(error.what());
    }
    return {};
}

void WindowNotices::stop() {
    changedPages_->stop();
    prepared_.reset();
}
