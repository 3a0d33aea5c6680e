// SPDX-License-Identifier: MIT
// Reading what a blog holds: its sitemaps (given, named in robots.txt, or at the usual paths)
// and its feeds, fetched through an HttpTransport, as one list of pages with dates.
#pragma once

#include "core/http.h"
#include "core/sources.h"

#include <cstddef>
#include <string>
#include <vector>

// The most sitemaps followed from an index, and from robots.txt.
inline constexpr std::size_t kMaxChildSitemaps = 50;

struct BlogSources {
    std::vector<PageEntry> entries;    // one per page on the blog's host, in the order first read
    std::vector<std::string> sitemaps; // the sitemaps read, an index before its children
    std::vector<std::string> feeds;    // the feeds read
    std::vector<std::vector<std::string>> feedPages; // the pages of each feed read, as listed
    std::size_t otherHostPages = 0; // pages on another host than the blog's, skipped
    std::vector<std::string> notes; // sentences on what was passed over: nested indexes,
                                    // sitemaps past kMaxChildSitemaps
};

// Reads the blog's pages. The sitemap is sitemapUrl when given, else those the Sitemap: lines
// of /robots.txt name, else the first of /sitemap.xml, /sitemap_index.xml and /wp-sitemap.xml
// that answers with a sitemap (a guess that answers otherwise is passed over); an index is
// followed one level, for at most kMaxChildSitemaps sitemaps. Then every feed given is read. A
// page's date is its sitemap lastmod, else its feed's date. The transport should take answers
// of kSourceMaxBytes. Throws InputError for a blog address without a host, SourceError naming
// the file and why when a sitemap given or named (or a child of one) or a feed cannot be read or
// is not what it claims, and TransportError when the site does not answer.
BlogSources ReadBlogSources(const HttpTransport& transport, const std::string& blogAddress,
                            const std::vector<std::string>& feeds,
                            const std::string& sitemapUrl = {});

// The feeds read that list one of the pages, in the order they were read: the feeds whose
// WebSub publish announces those pages.
std::vector<std::string> FeedsListing(const BlogSources& sources,
                                      const std::vector<std::string>& pages);
