// SPDX-License-Identifier: MIT
#include "core/channels/notice_planner.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/indexnow.h"
#include "core/channels/websub.h"
#include "core/errors.h"
#include "core/text/results_log.h"

// Plans the notices to send and sends nothing itself: each function turns the channel settings
// plus a blog or its changed pages into a list of requests. The two small predicates decide
// whether a channel takes part, and both planners ask them, so a blog and its pages follow the
// same switches. IndexNow entries go in before the WebSub one. An InputError raised while an
// IndexNow request is built becomes an entry with its error text set, so the WebSub notice is
// still planned.
bool SendsIndexNow(const ChannelSettings& channels) {
    return !channels.indexNowKey.empty();
}

bool SendsWebSub(const ChannelSettings& channels, bool feedKnown) {
    return !channels.webSubHub.empty() && feedKnown;
}

// Gives at most one notice per channel, and an empty list when neither channel is on.
std::vector<NoticeRequest> NoticeRequestsFor(const ChannelSettings& channels,
                                             const std::string& blogAddress,
                                             const std::string& feedUrl) {
    std::vector<NoticeRequest> notices;
    if (SendsIndexNow(channels)) {
        NoticeRequest notice;
        notice.kind = NoticeRequest::Kind::IndexNow;
        // Worked out before the try block, so an unusable engine throws to the caller. Only an
        // error from building the request for this blog's address is turned into a notice.
        const std::string base = IndexNowEngineBase(channels.indexNowEngine);
        notice.target = TargetHost(base);
        try {
            notice.request = IndexNowRequest(base, channels.indexNowKey, blogAddress);
        } catch (const InputError& error) {
            // The notice keeps its kind and target, so the refusal can still be shown against the
            // engine it was meant for.
            notice.error = error.what();
        }
        notices.push_back(std::move(notice));
    }
    if (SendsWebSub(channels, !feedUrl.empty())) {
        NoticeRequest notice;
        notice.kind = NoticeRequest::Kind::WebSub;
        notice.target = TargetHost(channels.webSubHub);
        notice.request = WebSubPublishRequest(channels.webSubHub, feedUrl);
        notices.push_back(std::move(notice));
    }
    return notices;
}

std::vector<PageNotice> PageNoticeRequests(const ChannelSettings& channels,
                                           const std::vector<std::string>& pages,
                                           const std::vector<std::string>& feeds, bool indexNow,
                                           bool webSub) {
    std::vector<PageNotice> notices;
    if (indexNow && SendsIndexNow(channels)) {
        try {
            // The whole batch is built before anything is added to the list, so a throw here
            // leaves no partial set of posts beside the refused notice.
            IndexNowBatch batch = IndexNowBatchRequests(
                channels.indexNowEngine, channels.indexNowKey, channels.indexNowKeyLocation, pages);
            for (PageNotice& post : batch.posts)
                notices.push_back(std::move(post));
            for (RefusedPage& page : batch.refused) {
                PageNotice refused;
                // The kind stays at its IndexNow default and the page list stays empty, so this
                // entry releases no page from waiting.
                refused.notice.target = batch.target;
                refused.notice.error = std::move(page.reason);
                notices.push_back(std::move(refused));
            }
            // One notice sums up all the skipped pages. With a count of 1 it ends in "on another
            // host stays waiting", with 3 in "on other hosts stay waiting".
            if (batch.otherHostPages > 0) {
                PageNotice refused;
                refused.notice.target = batch.target;
                refused.notice.error =
                    "IndexNow takes only pages on the host of the key location, " + batch.keyHost +
                    "; " + WithPageCount("", batch.otherHostPages) +
                    (batch.otherHostPages == 1 ? " on another host stays waiting"
                                               : " on other hosts stay waiting");
                notices.push_back(std::move(refused));
            }
        } catch (const InputError& error) {
            PageNotice refused;
            refused.notice.target = channels.indexNowEngine;
            refused.notice.error = error.what();
            notices.push_back(std::move(refused));
        }
    }
    if (webSub && SendsWebSub(channels, !feeds.empty())) {
        PageNotice publish;
        publish.notice.kind = NoticeRequest::Kind::WebSub;
        publish.notice.target = TargetHost(channels.webSubHub);
        publish.notice.request = WebSubPublishRequest(channels.webSubHub, feeds);
        notices.push_back(std::move(publish));
    }
    return notices;
}
