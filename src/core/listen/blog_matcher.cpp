// SPDX-License-Identifier: MIT
#include "core/listen/blog_matcher.h"

#include "core/listen/http_exchange.h"

#include "core/run/blog_lock.h"
#include "core/text/ascii_case.h"

namespace {

// The lock name of an address that a ping may name: http, https or no scheme, and a host.
std::optional<std::string> PingedName(const std::string& address) {
    const std::string trimmed = WithoutOuterSpace(address);
    if (trimmed.empty())
        return std::nullopt;
    const std::size_t scheme = trimmed.find("://");
    if (scheme != std::string::npos && !EqualNoCase(trimmed.substr(0, scheme), "http") &&
        !EqualNoCase(trimmed.substr(0, scheme), "https"))
        return std::nullopt;
    const std::string withScheme = scheme == std::string::npos ? "http://" + trimmed : trimmed;
    std::string name = BlogLockName(withScheme);
    // BlogLockName gives back the text itself for what a URL parser does not take.
    if (name.empty() || name.find("://") != std::string::npos || name.front() == '/' ||
        name.front() == ':')
        return std::nullopt;
    return name;
}

// Whether the blog named `blog` holds the page named `page`: the same host and port, and the
// blog's path, segment by segment, at the start of the page's.
bool Holds(const std::string& blog, const std::string& page) {
    if (page.compare(0, blog.size(), blog) != 0)
        return false;
    return page.size() == blog.size() || page[blog.size()] == '/';
}

} // namespace

BlogMatcher::BlogMatcher(std::vector<std::string> blogs) : blogs_(std::move(blogs)) {
    names_.reserve(blogs_.size());
    for (const std::string& blog : blogs_)
        names_.push_back(PingedName(blog).value_or(std::string()));
}

std::optional<std::size_t> BlogMatcher::match(const std::string& address) const {
    const std::optional<std::string> page = PingedName(address);
    if (!page)
        return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t at = 0; at < names_.size(); ++at) {
        if (names_[at].empty() || !Holds(names_[at], *page))
            continue;
        if (!best || names_[at].size() > names_[*best].size())
            best = at;
    }
    return best;
}
