// SPDX-License-Identifier: MIT
// What the core asks of an HTTP client: one request in, one answer out.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    enum class Method { Post, Get, Put };
    std::string url;
    std::string body;
    std::string contentType = "text/xml";
    Method method = Method::Post; // a GET sends no body and no content type
    // Further header lines ("Name: value"). A request that carries a credential in them sets
    // followRedirects to false, so that it never goes on to another address. Without a
    // "User-Agent:" line of its own, a request names Quillcast in that header.
    std::vector<std::string> headers = {};
    bool followRedirects = true; // false: a redirect is the answer
    // A notice (its key and pages belong to the engine asked): redirects are followed only to
    // the same scheme, host and port ("www." in front is another host); a redirect elsewhere
    // is the answer.
    bool redirectsWithinHost = false;
    // For pages read for what their head holds: reading stops once the answer holds this text
    // (in any case), and an answer over the size cap is cut there instead of refused.
    std::string readUntil = {};
    bool cutOversized = false;
    std::size_t maxAnswerBytes = 0;              // when above 0, a smaller cap than the transport's
    const std::atomic_bool* cancelled = nullptr; // as HttpLimits::cancelled, for this request
    // For a GET of a file read before: the validators its last answer gave, sent back as
    // If-None-Match and If-Modified-Since so that an unchanged file costs a 304 and no body.
    // They belong to this address: a redirect's next address is asked without them.
    std::string ifNoneMatch = {};
    std::string ifModifiedSince = {};
};

struct HttpLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    std::size_t maxAnswerBytes = 1 << 20;
    std::size_t maxHeaderBytes = 64 << 10; // headers and trailers, over all redirects
    long maxRedirects = 5;
    const std::atomic_bool* cancelled = nullptr; // when set, a request in flight stops at once
};

struct HttpResult {
    long status = 0;
    std::string body;
    std::string retryAfter = {}; // the Retry-After header of the last answer, as it was sent
    std::string finalUrl = {};   // the address that gave this answer, after any redirects
    std::vector<std::string> redirects = {}; // the addresses that redirected, the asked one first
    // When the answer is a redirect that was not followed (followRedirects false, or another
    // host for redirectsWithinHost): the address it pointed to.
    std::string location = {};
    bool complete = true; // false when the body was cut by readUntil or cutOversized
    std::vector<std::string> robotsTags = {}; // the X-Robots-Tag headers of the last answer
    std::string etag = {};                    // the ETag of the last answer, as it was sent
    std::string lastModified = {};            // its Last-Modified
};

// A GET of the address, with the default limits.
inline HttpRequest GetRequest(std::string url) {
    HttpRequest request;
    request.method = HttpRequest::Method::Get;
    request.url = std::move(url);
    return request;
}

inline constexpr long kNotModified = 304;

// The statuses whose Location the transport follows.
inline bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 2xx: the request was taken.
inline bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
using HttpTransport = std::function<HttpResult(const HttpRequest&)>;

// The transport with every request stopping at once when the flag is set.
inline HttpTransport Cancellable(HttpTransport transport, const std::atomic_bool* cancelled) {
    return [transport = std::move(transport), cancelled](const HttpRequest& request) {
        HttpRequest copy = request;
        copy.cancelled = cancelled;
        return transport(copy);
    };
}
