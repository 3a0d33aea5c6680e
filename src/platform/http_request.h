// SPDX-License-Identifier: MIT
// One blocking HTTP request (a POST, or a GET) over libcurl, with time-outs and caps on what is
// read.
#pragma once

#include "core/http.h"

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
HttpResult SendHttpRequest(const HttpRequest& request, const HttpLimits& limits = {});

// Why a redirect from one address to the next is not followed, in a few words; empty when it
// may be. Only http and https are followed, and never from https down to http.
std::string RefusedRedirect(const std::string& from, const std::string& to);

// The transport the program uses: SendHttpRequest with the given limits.
HttpTransport CurlTransport(HttpLimits limits = {});
