// SPDX-License-Identifier: MIT
// WordPress's REST API as a dated source of a blog: the API root its pages advertise, and the
// listing of its latest modified posts, each post's address with the time it last changed.
#pragma once

#include "core/sources/sources.h"

#include <cstddef>
#include <string>
#include <vector>

// The posts of one page of the listing, and the most pages read in one reading.
inline constexpr int kWordPressPostsPerPage = 100;
inline constexpr int kWordPressPostsPages = 3;
// The largest page of the listing taken: 100 addresses with their dates are a few tens of KiB.
inline constexpr std::size_t kWordPressPostsMaxBytes = std::size_t(1) << 20;

// The root of the REST API a page's head advertises (<link rel="https://api.w.org/" href>),
// resolved against the page; empty when the head names none or not an http or https address.
std::string FindWordPressApiRoot(const std::string& html, const std::string& pageUrl);

// Page `page` (from 1) of the listing under the root, the latest modified post first, each with
// its address and its modified_gmt alone. A root in the plain form ".../?rest_route=/" keeps
// that form.
std::string WordPressPostsAddress(const std::string& apiRoot, int page = 1);

// Reads a page of the listing: the JSON list of posts, each post's "link" with its
// "modified_gmt" (UTC, written without a zone), in the listing's order; a post without an
// http or https link is left out, and one without a readable date is taken undated. Throws
// SourceError, naming the address, when the answer is not a JSON list of objects or is larger
// than kWordPressPostsMaxBytes.
std::vector<PageEntry> ReadWordPressPosts(const std::string& body, const std::string& url);
