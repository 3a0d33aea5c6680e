// SPDX-License-Identifier: MIT
// One blocking HTTP request (a POST, or a GET) over libcurl, with time-outs and caps on what is
// read.
#pragma once

#include "core/http.h"

#include <string>

// Readies libcurl and the TLS library under it, once. The programs call it first thing in main,
// before any thread starts; the first request calls it too, for programs that do not. Neither
// library is shut down: threads of the request pools may still be ending after main returns,
// and the end of the process frees what they hold.
void StartHttpClient();

// Sends the request and waits for the whole answer. Throws TransportError, whose message names
// the address, when no complete answer arrives.
HttpResult SendHttpRequest(const HttpRequest& request, const HttpLimits& limits = {});

// Why a redirect from one address to the next is not followed, in a few words; empty when it
// may be. Only http and https are followed, and never from https down to http.
std::string RefusedRedirect(const std::string& from, const std::string& to);

// The project's home page, where its help is: the address the AppStream metadata and the
// package give.
inline constexpr const char* kQuillcastHomepage = "https://quillcast.example.org/";
// What every request names itself with: "Quillcast/VERSION (+HOME PAGE)".
const std::string& QuillcastUserAgent();

// The transport the program uses: SendHttpRequest with the given limits.
HttpTransport CurlTransport(HttpLimits limits = {});
