// SPDX-License-Identifier: MIT
#include "window/search_console_notices.h"

#include "core/sources/blog_reading.h"

#include <set>

// Gets a blog's sitemap submits ready beside the window and hands them to the run as notices.
// prepare() loads or reuses the token, works out the property and sitemaps, and stores them back
// on the window's side; pings() and count() both build on planned(), so they agree. A failure
// travels as text in the prepared result and comes out as one refused notice.
void BackgroundSubmits::send(const PingJob& job, PingDone done) {
    std::shared_ptr<SearchConsoleToken> token = token_;
    if (!token) {
        PingOutcome refused;
        refused.verdict = {false, "the Search Console key file could not be used"};
        refused.answer = refused.verdict.reason;
        // Here done runs before send() returns, so a caller must be ready for an answer within the
        // call.
        done(refused);
        return;
    }
    // The lambda holds its own share of the token, so it can still use it after use() has put
    // another in token_.
    send_.run(
        job,
        [token](HttpTransport transport) {
            return std::make_unique<SearchConsoleChannel>(*token, std::move(transport));
        },
        std::move(done));
}

// An empty sourceTransport falls back to the member transport_, not the parameter, which has been
// moved from by then. This relies on transport_ being declared first.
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
    // stop() clears blog_, so it has to come before the new blog is set.
    stop();
    blog_ = blog;
    const std::string keyFile = channels.searchConsoleKey;
    std::shared_ptr<SearchConsoleToken> known = keyFile == keyFile_ ? token_ : nullptr;
    keyFile_ = keyFile;
    api_ = SearchConsoleApiBase(channels.searchConsoleApi);
    // The work gets copies and touches no member, since it runs beside the window's thread.
    preparing_.run(
        [known, keyFile, blog, sitemaps, form = channels.searchConsolePropertyForm,
         transport = transport_, sources = sourceTransport_](const std::atomic_bool* cancelled) {
            Prepared prepared;
            try {
                // A throw keeps what was set before it: when finding the sitemaps fails, token and
                // property remain, and the refusal can name the property.
                prepared.token = known ? known
                                       : std::make_shared<SearchConsoleToken>(
                                             LoadServiceAccountKey(keyFile), transport);
                prepared.property = SearchConsoleProperty(blog, PropertyFormNamed(form));
                prepared.sitemaps =
                    sitemaps ? *sitemaps : FindBlogSitemaps(Cancellable(sources, cancelled), blog);
                // The token is traded for here, so that a refusal is known before the first
                // submit. A refusal is kept by the token, and the submit reports it; a
                // token_uri that did not answer is asked again then.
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
            // After a failed load this is null, so the next blog's prepare() tries the key file
            // again.
            token_ = prepared.token; // none when the key could not be used
            submits_.use(token_);
            prepared_ = std::move(prepared);
            // Called last, since ready may ask for pings() at once, and those read token_ and
            // prepared_.
            ready();
        });
}

// A failed preparation counts as 1, for its refusal; a blog without sitemaps counts as 0.
int SearchConsoleNotices::count(const std::string& blog) const {
    return blog == blog_ && !preparing_.running() ? static_cast<int>(planned().size()) : 0;
}

std::vector<NoticePing> SearchConsoleNotices::pings() {
    std::vector<NoticePing> pings = planned();
    for (NoticePing& ping : pings)
        ping.channel = token_ ? &submits_ : nullptr;
    return pings;
}

std::vector<NoticePing> SearchConsoleNotices::planned() const {
    if (blog_.empty())
        return {};
    NoticePing ping;
    // The property is still empty when the key file itself failed, so the notice then needs
    // another name to show.
    ping.target = QString::fromStdString(prepared_.property.empty() ? std::string("Search Console")
                                                                    : prepared_.property);
    ping.channelName = "searchconsole";
    if (!prepared_.error.empty()) {
        ping.error = prepared_.error;
        return {ping};
    }
    std::vector<NoticePing> pings;
    // Keeps the order of first mention: sitemaps A, B, A give two submits, A then B.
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

// token_ and keyFile_ stay, so that the next blog of the run need not read the key file again;
// newRun() is what drops them.
void SearchConsoleNotices::stop() {
    preparing_.cancel();
    submits_.cancel();
    prepared_ = {};
    blog_.clear();
}
