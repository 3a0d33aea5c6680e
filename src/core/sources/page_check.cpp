// SPDX-License-Identifier: MIT
#include "core/sources/page_check.h"

#include "core/errors.h"
#include "core/sources/html_head.h"
#include "core/sources/per_host.h"
#include "core/text/address.h"
#include "core/text/ascii_case.h"

#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// Robots directives that take a value after a colon; any other "name:" starts a rule for one
// engine ("otherbot: noindex").
bool IsValuedDirective(const std::string& name) {
    // These names take a value themselves, so HeaderSaysNoindex must not mistake one before a
    // colon for an engine's name.
    return name == "unavailable_after" || name == "max-snippet" || name == "max-image-preview" ||
           name == "max-video-preview";
}

// True when a robots rule for every engine says the page is not to be indexed.
bool SaysNoindex(const std::vector<std::string>& tokens) {
    // "none" is shorthand for noindex together with nofollow, so it counts as noindex too.
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const std::string& t) { return t == "noindex" || t == "none"; });
}

// An X-Robots-Tag value: "noindex, nofollow" holds for every engine, "otherbot: noindex" for
// one.
bool HeaderSaysNoindex(const std::string& value) {
    const auto colon = value.find(':');
    if (colon != std::string::npos) {
        // Only the text before the first colon is tested. In "otherbot: noindex" it is a single
        // name that takes no value, so the rule belongs to one engine and is passed over. In
        // "noindex, max-snippet: 20" it holds two names, so the value is read as a list for every
        // engine.
        const std::vector<std::string> name = ValueTokens(value.substr(0, colon));
        if (name.size() == 1 && !IsValuedDirective(name.front()))
            return false;
    }
    return SaysNoindex(ValueTokens(value));
}

// The address as engines compare them: scheme and host in lower case, the scheme's own port
// and the fragment left out, dot segments resolved.
QString Comparable(const QUrl& url) {
    QUrl copy = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    copy.setHost(copy.host().toLower());
    copy.setScheme(copy.scheme().toLower());
    if ((copy.scheme() == QLatin1String("https") && copy.port() == 443) ||
        (copy.scheme() == QLatin1String("http") && copy.port() == 80))
        copy.setPort(-1);
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    return copy.toString(QUrl::FullyEncoded);
}

// The robots rule or canonical address in the head that leaves the page out; empty when none.
PageAnswer JudgeHead(const std::string& head, const std::string& address) {
    // The page counts as indexable until a tag in the head says otherwise.
    PageAnswer answer{PageLook::Indexable, address, {}};
    const QUrl page(QString::fromStdString(address));
    QUrl base = page;
    bool baseSeen = false;
    ForEachTag(head, {"meta", "link", "base"},
               [&](const std::string& name, const TagAttributes& attributes) {
                   const auto value = [&attributes](const char* key) {
                       const auto found = attributes.find(key);
                       return found == attributes.end() ? std::string() : found->second;
                   };
                   if (name == "base") {
                       const QString href = QString::fromStdString(value("href")).trimmed();
                       // The base address may itself be relative, so it is resolved against the
                       // page. Only the first <base> tag can change it, and it applies to the
                       // canonical links that come after it.
                       if (!baseSeen && !href.isEmpty())
                           base = page.resolved(QUrl(href, QUrl::TolerantMode));
                       baseSeen = true;
                   } else if (name == "meta") {
                       if (AsciiLower(value("name")) == "robots" &&
                           SaysNoindex(ValueTokens(value("content")))) {
                           // This replaces a canonical verdict reached earlier in the head. The
                           // reverse cannot happen, because links are only looked at while the
                           // answer is still Indexable.
                           answer = {PageLook::Noindex, address,
                                     "its robots meta tag says \"" + value("content") + "\""};
                           return false;
                       }
                   } else if (answer.look == PageLook::Indexable) {
                       // rel may hold several words, so "canonical" is looked for among them
                       // rather than compared with the whole value.
                       const std::vector<std::string> rel = ValueTokens(value("rel"));
                       const QString href = QString::fromStdString(value("href")).trimmed();
                       if (std::find(rel.begin(), rel.end(), "canonical") == rel.end() ||
                           href.isEmpty())
                           return true;
                       const QUrl canonical = base.resolved(QUrl(href, QUrl::TolerantMode));
                       // A canonical link to no web address ("bot: noindex" in its href) is
                       // a broken tag, not another page: the page is judged as if it had none.
                       const QString scheme = canonical.scheme().toLower();
                       if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                           return true;
                       // A page that names itself as canonical stays Indexable, even when the link
                       // differs in the case of its host, a default port or a fragment. The first
                       // link that points elsewhere settles the verdict.
                       if (canonical.isValid() && Comparable(canonical) != Comparable(page))
                           answer = {PageLook::CanonicalElsewhere, address,
                                     "its canonical address is " +
                                         canonical.toString(QUrl::FullyEncoded).toStdString()};
                   }
                   return true;
               });
    return answer;
}

} // namespace

HttpRequest PageCheckRequest(const PageCheck& page) {
    HttpRequest request = GetRequest(page.url);
    request.readUntil = "</head>";
    request.cutOversized = true;
    request.maxAnswerBytes = kPageCheckBytes;
    request.ifNoneMatch = page.etag;
    request.ifModifiedSince = page.lastModified;
    return request;
}

std::string RefusalStatus(long status) {
    switch (status) {
    case 401:
        return "401 Unauthorized";
    case 403:
        return "403 Forbidden";
    case 429:
        return "429 Too Many Requests";
    default:
        return std::to_string(status);
    }
}

// The order of the tests decides the verdict: the host after a redirect comes first, then the
// status, then the robots header, and last the head of the body.
PageAnswer JudgePageAnswer(const std::string& asked, const HttpResult& answer,
                           const std::vector<std::string>& blogHosts, bool withValidators) {
    const std::string address = answer.finalUrl.empty() ? asked : answer.finalUrl;
    // The tests sit in a lambda so that whichever of them returns, the status and validators are
    // still filled in below.
    PageAnswer judged = [&]() -> PageAnswer {
        // The host is compared only after a redirect, and before the status: a redirect to another
        // host that ends in 404 is OtherHost, not Missing, since that 404 says nothing of a page
        // on the blog.
        if (!answer.redirects.empty()) {
            const std::string host = PageHost(address);
            if (std::find(blogHosts.begin(), blogHosts.end(), host) == blogHosts.end())
                return {PageLook::OtherHost, address,
                        "it redirects to " + address + ", on another host than the blog's"};
        }
        const std::string status = "it answered HTTP " + std::to_string(answer.status);
        if (answer.status == 404 || answer.status == 410)
            return {PageLook::Missing, address, status};
        if (answer.status == 401 || answer.status == 403 || answer.status == 429)
            return {PageLook::Refused, address, status};
        // This has to come before the success test, which would turn a 304 into Unanswered.
        // Without validators that is what a 304 becomes.
        if (answer.status == kNotModified && withValidators)
            return {PageLook::Unchanged, address, "it answered 304 Not Modified"};
        if (!IsSuccess(answer.status))
            return {PageLook::Unanswered, address, status};
        for (const std::string& tag : answer.robotsTags) {
            if (HeaderSaysNoindex(tag))
                return {PageLook::Noindex, address, "its X-Robots-Tag header says \"" + tag + "\""};
        }
        PageAnswer head = JudgeHead(HeadOf(answer.body), address);
        // The page stays Indexable here; the reason only tells that the address differs from the
        // one asked.
        if (head.look == PageLook::Indexable && address != asked)
            head.reason = "it redirects to " + address;
        return head;
    }();
    judged.status = answer.status;
    // A Noindex or CanonicalElsewhere answer with a 2xx status carries its validators too. After a
    // 304 they stay empty, so a caller that still needs the earlier ones has to keep them.
    if (IsSuccess(answer.status)) {
        judged.etag = answer.etag;
        judged.lastModified = answer.lastModified;
    }
    return judged;
}

PageAnswer UnansweredPage(const std::string& asked, const std::string& error) {
    return {PageLook::Unanswered, asked, error};
}

std::vector<PageAnswer> LookAtPages(const HttpTransport& transport,
                                    const std::vector<std::string>& urls,
                                    const std::vector<std::string>& blogHosts,
                                    const std::atomic_bool* cancelled) {
    std::vector<PageCheck> pages;
    pages.reserve(urls.size());
    for (const std::string& url : urls)
        pages.push_back({url});
    return LookAtPages(transport, pages, blogHosts, cancelled);
}

std::vector<PageAnswer> LookAtPages(const HttpTransport& transport,
                                    const std::vector<PageCheck>& pages,
                                    const std::vector<std::string>& blogHosts,
                                    const std::atomic_bool* cancelled) {
    // Sized before the work starts, so each look writes to its own slot, and the answers keep the
    // order of the pages whichever request ends first.
    std::vector<PageAnswer> answers(pages.size());
    const auto look = [&](std::size_t i) {
        const PageCheck& page = pages[i];
        // The flag is read when a page's turn comes, so pages still waiting are answered without a
        // request. A null pointer means the run cannot be cancelled.
        if (cancelled && *cancelled) {
            answers[i] = UnansweredPage(page.url, "stopped");
            return;
        }
        // A failed request becomes that page's answer, so it does not end the look at the others.
        try {
            HttpRequest request = PageCheckRequest(page);
            request.cancelled = cancelled;
            // One validator is enough to make a 304 meaningful.
            const bool named = !page.etag.empty() || !page.lastModified.empty();
            answers[i] = JudgePageAnswer(page.url, transport(request), blogHosts, named);
        } catch (const std::exception& error) {
            answers[i] = UnansweredPage(page.url, error.what());
        }
    };

    // The pages of each host, taken in turn by at most kPageChecksPerHost workers of its own.
    std::vector<std::string> urls;
    // Kept parallel to pages, because look uses the index into this list to find both the page and
    // its answer slot.
    urls.reserve(pages.size());
    for (const PageCheck& page : pages)
        urls.push_back(page.url);
    ForEachPerHost(urls, kPageChecksPerHost, look);
    return answers;
}
