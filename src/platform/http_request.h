// SPDX-License-Identifier: MIT
// One blocking HTTP request (a POST, or a GET) over libcurl, with time-outs and caps on what is
// read.
#pragma once

#include "core/http.h"

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
HttpResult SendHttpRequest(const HttpRequest& request, const HttpLimits& limits = {});

// The transport the program uses: SendHttpRequest with the given limits.
HttpTransport CurlTransport(HttpLimits limits = {});
