// SPDX-License-Identifier: MIT
#include "window/search_console_notices.h"

#include "core/sources/blog_reading.h"

#include <set>

SearchConsoleNotices::SearchConsoleNotices(HttpTransport transport, HttpTransport sourceTransport,
                                           QObject* parent)
    : QObject(parent), transport_(std::move(transport)),
      sourceTransport_(sourceTransport ? std::move(sourceTransport) : transport_) {}

void SearchConsoleNotices::newRun() {
    stop();
    token_.reset();
    keyFile_.clear();
}

void SearchConsoleNotices::prepare(const ChannelSettings& channels, const std::string& blog,
                                   std::optional<std::vector<std::string>> sitemaps,
                                   std::function<void()> ready) {
    stop();
    blog_ = blog;
    const std::string keyFile = channels.searchConsoleKey;
    std::shared_ptr<SearchConsoleToken> known = keyFile == keyFile_ ? token_ : nullptr;
    keyFile_ = keyFile;
    api_ = SearchConsoleApiBase(channels.searchConsoleApi);
    preparing_.run(
        [known, keyFile, blog, sitemaps, form = channels.searchConsolePropertyForm,
         transport = transport_, sources = sourceTransport_](const std::atomic_bool* cancelled) {
            Prepared prepared;
            try {
                prepared.token = known ? known
                                       : std::make_shared<SearchConsoleToken>(
                                             LoadServiceAccountKey(keyFile), transport);
                prepared.property = SearchConsoleProperty(blog, PropertyFormNamed(form));
                prepared.sitemaps =
                    sitemaps ? *sitemaps : FindBlogSitemaps(Cancellable(sources, cancelled), blog);
                // The token is traded for here rather than at the first submit, which the
                // run sends on the window's thread. A refusal is kept by the token, and the
                // submit reports it; a token_uri that did not answer is asked again then.
                // A site that did not answer above is this blog's refusal, not the token's.
                try {
                    prepared.token->authorization();
                } catch (const TokenRefused&) {
                } catch (const TransportError&) {
                }
            } catch (const QuillcastError& error) {
                prepared.error = error.what();
            }
            return prepared;
        },
        [this, ready = std::move(ready)](Prepared prepared) {
            if (preparing_.cancelled())
                return;
            token_ = prepared.token; // none when the key could not be used
            channel_ =
                token_ ? std::make_unique<SearchConsoleChannel>(*token_, transport_) : nullptr;
            prepared_ = std::move(prepared);
            ready();
        });
}

int SearchConsoleNotices::count(const std::string& blog) const {
    return blog == blog_ && !preparing_.running() ? static_cast<int>(pings().size()) : 0;
}

std::vector<NoticePing> SearchConsoleNotices::pings() const {
    if (blog_.empty())
        return {};
    NoticePing ping;
    ping.target = QString::fromStdString(prepared_.property.empty() ? std::string("Search Console")
                                                                    : prepared_.property);
    ping.channel = channel_.get();
    ping.channelName = "searchconsole";
    if (!prepared_.error.empty()) {
        ping.error = prepared_.error;
        return {ping};
    }
    std::vector<NoticePing> pings;
    std::set<std::string> planned;
    for (const std::string& sitemap : prepared_.sitemaps) {
        // A sitemap named twice (robots.txt may repeat a line) is submitted once.
        if (!planned.insert(sitemap).second)
            continue;
        NoticePing submit = ping;
        submit.job.address = SitemapApiUrl(api_, prepared_.property, sitemap);
        submit.job.property = prepared_.property;
        submit.job.sitemap = sitemap;
        pings.push_back(std::move(submit));
    }
    return pings;
}

void SearchConsoleNotices::stop() {
    preparing_.cancel();
    prepared_ = {};
    channel_.reset();
    blog_.clear();
}
