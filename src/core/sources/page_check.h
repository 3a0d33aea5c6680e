// SPDX-License-Identifier: MIT
// Looking at a page before it is announced: one GET of its head, judged by its status, where
// it redirects to, its robots rules (X-Robots-Tag, <meta name="robots">) and its canonical
// address. The judgement is a pure function; the looking runs a few requests side by side.
#pragma once

#include "core/http.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// What a page's answer says of it.
enum class PageLook {
    Indexable,          // 2xx, meant to be indexed, at `address`
    Noindex,            // 2xx, its robots rules say noindex or none
    CanonicalElsewhere, // 2xx, its canonical address is another one
    OtherHost,          // redirected to a host that is not the blog's
    Missing,            // 404 or 410
    Refused,            // 401, 403 or 429: the site does not let the page be looked at
    Unchanged,          // 304 to a check that named the version last seen: still there
    Unanswered          // no answer, 5xx or another status: nothing can be told
};

struct PageAnswer {
    PageLook look = PageLook::Unanswered;
    std::string address; // the address that answered: the one asked, or where it redirects
    std::string reason;  // why, as a sentence part: "its robots meta tag says noindex"
    long status = 0;     // the HTTP status of the last answer, 0 when there was none
    // The validators of a 2xx answer, to name that version at the next check.
    std::string etag = {};
    std::string lastModified = {};
};

// A page to look at, with the validators of its last check when it is only asked whether it is
// still there (If-None-Match, If-Modified-Since); empty ones ask for the page itself.
struct PageCheck {
    std::string url;
    std::string etag = {};
    std::string lastModified = {};
};

// The most of a page read to look at it; its head comes first, and reading stops there.
inline constexpr std::size_t kPageCheckBytes = std::size_t(512) << 10;
// Requests to one host at a time while looking at pages.
inline constexpr std::size_t kPageChecksPerHost = 4;

// The request that looks at a page: a GET that reads until its head ends, cut at
// kPageCheckBytes, with the check's validators.
HttpRequest PageCheckRequest(const PageCheck& page);
inline HttpRequest PageCheckRequest(const std::string& url) {
    return PageCheckRequest(PageCheck{url});
}

// Judges the answer to PageCheckRequest(asked). blogHosts are the blog's hosts (lower case):
// a redirect elsewhere leaves the page out. Only the robots rules for every engine count; a
// rule for one engine ("otherbot: noindex", <meta name="otherbot">) is passed over, and so is a
// canonical link whose address is not http or https. A 304 is Unchanged only when the check
// named a version (withValidators); otherwise nothing can be told from it.
PageAnswer JudgePageAnswer(const std::string& asked, const HttpResult& answer,
                           const std::vector<std::string>& blogHosts, bool withValidators = false);
// "403 Forbidden" for the statuses a site refuses page checks with, else the number alone.
std::string RefusalStatus(long status);
// A page that gave no answer, with the transport's sentence.
PageAnswer UnansweredPage(const std::string& asked, const std::string& error);

// Looks at every page: PageCheckRequest through the transport, side by side with at most
// kPageChecksPerHost requests to a host at a time; one answer per page, in the order given. A
// cancelled flag, when set, stops the requests in flight and those not begun give Unanswered.
std::vector<PageAnswer> LookAtPages(const HttpTransport& transport,
                                    const std::vector<PageCheck>& pages,
                                    const std::vector<std::string>& blogHosts,
                                    const std::atomic_bool* cancelled = nullptr);
// The same for pages asked for in full.
std::vector<PageAnswer> LookAtPages(const HttpTransport& transport,
                                    const std::vector<std::string>& urls,
                                    const std::vector<std::string>& blogHosts,
                                    const std::atomic_bool* cancelled = nullptr);
