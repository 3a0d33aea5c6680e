// SPDX-License-Identifier: MIT
// One blocking HTTP POST over libcurl, with time-outs and caps on what is read.
#pragma once

#include "core/http.h"

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
HttpResult HttpPost(const HttpRequest& request, const HttpLimits& limits = {});

// The transport the program uses: HttpPost with the given limits.
HttpTransport CurlTransport(HttpLimits limits = {});
