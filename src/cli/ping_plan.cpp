// SPDX-License-Identifier: MIT
#include "cli/ping_plan.h"

#include "core/blog_list.h"
#include "core/endpoint_list.h"
#include "core/feeds.h"
#include "core/ping_document.h"
#include "core/ping_targets.h"
#include "core/prepare_URL_unit.h"
#include "core/send_xml.h"
#include "core/text_file.h"
#include "core/web_form.h"

std::vector<PlannedBlog> PlanBlogs(const PingOptions& options) {
    std::vector<PlannedBlog> blogs;
    for (const QString& address : options.addresses) {
        const QString cleaned = QString::fromStdString(CleanAddress(address.toStdString()));
        if (!cleaned.isEmpty())
            blogs.push_back({cleaned, QString::fromStdString(options.feed)});
    }
    if (!options.listFile.isEmpty()) {
        const BlogList list = LoadBlogListFromAnySource(options.listFile.toStdString());
        for (const QString& line : list.entries) {
            if (line.isEmpty())
                continue;
            const BlogLine blog = SplitBlogLine(line);
            blogs.push_back({blog.address, blog.feed});
        }
    }
    if (blogs.empty())
        throw UsageError("no blog to ping: give an ADDRESS or --list FILE");
    return blogs;
}

namespace {

// The notices of the changed pages: IndexNow batches, and one publish of the feeds that list
// them.
void PlanPageNotices(const std::string& address, const ChannelSettings& channels,
                     const BlogChanges& changes, bool indexNow, bool webSub,
                     std::vector<PlannedPing>& pings) {
    if (indexNow && SendsIndexNow(channels)) {
        const IndexNowBatch batch =
            IndexNowBatchRequests(channels.indexNowEngine, channels.indexNowKey,
                                  channels.indexNowKeyLocation, changes.pages);
        const std::string target = TargetHost(IndexNowEngineBase(channels.indexNowEngine));
        for (const IndexNowPost& post : batch.posts) {
            PlannedPing ping;
            ping.channel = PingChannelKind::IndexNow;
            ping.blog = address;
            ping.target = post.notice.target;
            ping.method = "POST";
            ping.job = {post.notice.request.url, post.notice.request.body,
                        post.notice.request.contentType};
            ping.pages = post.pages;
            pings.push_back(std::move(ping));
        }
        for (const RefusedPage& page : batch.refused) {
            PlannedPing ping;
            ping.channel = PingChannelKind::IndexNow;
            ping.blog = address;
            ping.target = target;
            ping.method = "POST";
            ping.error = page.reason;
            pings.push_back(std::move(ping));
        }
    }
    if (webSub && SendsWebSub(channels, !changes.feeds.empty())) {
        const HttpRequest request = WebSubPublishRequest(channels.webSubHub, changes.feeds);
        PlannedPing ping;
        ping.channel = PingChannelKind::WebSub;
        ping.blog = address;
        ping.target = TargetHost(channels.webSubHub);
        ping.method = "POST";
        ping.job = {request.url, request.body, request.contentType};
        pings.push_back(std::move(ping));
    }
}

} // namespace

std::vector<PlannedPing> PlanBlogPings(const PlannedBlog& blog, const PingTargets& targets,
                                       const BlogChanges* changes) {
    const auto wanted = [&targets](PingChannelKind kind) {
        return targets.only.empty() || targets.only.count(kind) > 0;
    };
    const auto& endpoints = targets.endpoints;
    const auto& channels = targets.channels;
    std::vector<PlannedPing> pings;
    const std::string address = blog.address.toStdString();
    const std::string feed = blog.feed.toStdString();
    std::string name, url, addressError;
    try {
        CheckAddress(address);
        name = PrepareUrl(address).host;
        url = CompleteScheme(address);
    } catch (const QuillcastError& error) {
        addressError = error.what();
    }
    if (wanted(PingChannelKind::XmlRpc)) {
        const std::string document =
            addressError.empty()
                ? JoinLines(RequestDocumentLines(name, url, feed, channels.extendedPing))
                : std::string();
        const std::string method = "POST " + PingMethodFor(channels.extendedPing, feed);
        for (const auto& entry : endpoints) {
            PlannedPing ping;
            ping.channel = PingChannelKind::XmlRpc;
            ping.blog = address;
            ping.target = entry;
            ping.method = method;
            ping.job = {EndpointUrl(entry), document, "text/xml"};
            ping.error = addressError;
            pings.push_back(std::move(ping));
        }
    }
    if (targets.webForms && wanted(PingChannelKind::WebForms)) {
        for (const auto& service :
             targets.services.empty() ? DefaultServices() : targets.services) {
            if (!service.form)
                continue;
            PlannedPing ping;
            ping.channel = PingChannelKind::WebForms;
            ping.blog = address;
            ping.target = service.entry;
            ping.error = addressError;
            if (addressError.empty()) {
                WebFormRequest request;
                PrepareWebFormRequest(*service.form, name, url, request);
                ping.job = {service.entry + request.WebFormPath, request.WebFormBody,
                            request.WebFormBody.empty() ? std::string()
                                                        : "application/x-www-form-urlencoded"};
                ping.method = request.WebFormBody.empty() ? "GET" : "POST";
            }
            pings.push_back(std::move(ping));
        }
    }
    if (changes) {
        PlanPageNotices(address, channels, *changes, wanted(PingChannelKind::IndexNow),
                        wanted(PingChannelKind::WebSub), pings);
        return pings;
    }
    for (auto& notice : NoticeRequestsFor(channels, address, feed)) {
        const bool indexNow = notice.kind == NoticeRequest::Kind::IndexNow;
        const PingChannelKind kind = indexNow ? PingChannelKind::IndexNow : PingChannelKind::WebSub;
        if (!wanted(kind))
            continue;
        PlannedPing ping;
        ping.channel = kind;
        ping.blog = address;
        ping.target = notice.target;
        ping.method = "POST";
        ping.job = {notice.request.url, notice.request.body, notice.request.contentType};
        ping.error = notice.error;
        pings.push_back(std::move(ping));
    }
    return pings;
}
