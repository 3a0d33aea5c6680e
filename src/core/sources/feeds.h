// SPDX-License-Identifier: MIT
// A blog's feed found on the blog's page (a list line can give it too: see SplitBlogLine).
#pragma once

#include "core/http.h"

#include <string>

// The address of the first <link rel="alternate"> of type RSS or Atom in the page, outside
// comments, resolved against the page's <base href> or else its own address; empty when the
// page has none.
std::string FindFeedLink(const std::string& html, const std::string& pageUrl);
// GETs the page, its head only, and finds its feed link, resolved against the address that
// answered (after any redirect). Throws TransportError when no page came.
std::string ReadFeedLink(const std::string& pageUrl, const HttpTransport& transport,
                         const std::atomic_bool* cancelled = nullptr);
