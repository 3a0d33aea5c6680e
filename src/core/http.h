// SPDX-License-Identifier: MIT
// What the core asks of an HTTP client: one request in, one answer out.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

struct HttpRequest {
    enum class Method { Post, Get };
    std::string url;
    std::string body;
    std::string contentType = "text/xml";
    Method method = Method::Post; // a GET sends no body and no content type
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
};

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
using HttpTransport = std::function<HttpResult(const HttpRequest&)>;
