// SPDX-License-Identifier: MIT
// One blocking HTTP POST over libcurl, with time-outs and a cap on the answer's size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct HttpRequest {
    std::string url;
    std::string body;
    std::string contentType = "text/xml";
};

struct HttpLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    std::size_t maxAnswerBytes = 1 << 20;
    std::size_t maxHeaderBytes = 64 << 10; // headers and trailers, over all redirects
    long maxRedirects = 5;
};

struct HttpResult {
    long status = 0;
    std::string body;
};

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
HttpResult HttpPost(const HttpRequest& request, const HttpLimits& limits = {});

using HttpTransport = std::function<HttpResult(const HttpRequest&)>;

// The transport the program uses: HttpPost with the given limits.
HttpTransport CurlTransport(HttpLimits limits = {});
