// SPDX-License-Identifier: MIT
// Sitemaps: a <urlset> of pages with their lastmod, or a <sitemapindex> of further sitemaps.
#pragma once

#include "core/sources/sources.h"

#include <string>
#include <vector>

struct SitemapFile {
    enum class Kind { Pages, Index };
    Kind kind = Kind::Pages;
    // The pages (loc, lastmod), or for an index its sitemaps (loc, lastmod); a relative loc is
    // resolved against the sitemap's own address.
    std::vector<PageEntry> entries;
};

// Reads a sitemap, gzipped or not (told by its first bytes), named by its address for
// messages. A lastmod that is not a W3C date-time is left out. Throws SourceError: "NAME is not
// a sitemap: ..." with the line and column of bad XML, or past 50,000 entries or 50 MiB
// uncompressed; a DTD that declares entities is refused.
SitemapFile ReadSitemap(const std::string& bytes, const std::string& name);
