// SPDX-License-Identifier: MIT
// What a blog's sources gave when they were last read in full, kept with the validators of that
// answer (ETag, Last-Modified): the next reading asks for each source only if it changed, and a
// 304 Not Modified is answered from the copy, so an unchanged source costs no download.
#pragma once

#include "core/sources/sources.h"

#include <map>
#include <string>
#include <vector>

struct SourceCopy {
    enum class Kind { Robots = 0, Sitemap = 1, SitemapIndex = 2, Feed = 3 };
    Kind kind = Kind::Sitemap;
    std::string etag;
    std::string lastModified;
    // What the source listed, in its order: a sitemap's or a feed's pages with their dates, an
    // index's sitemaps with the lastmod it gives them, the sitemaps robots.txt names.
    std::vector<PageEntry> entries;
    // False when the store holds the validators but not what the source listed: a 304 then
    // cannot be answered from here, and the source is read again in full.
    bool complete = true;
    // Set on a reading's copy of a source that answered 304: the store keeps what it has.
    bool unchanged = false;
};

// By the address the source was asked for.
using SourceCopies = std::map<std::string, SourceCopy>;

// The entries as a compact block of bytes for the store, and back. DecodeSourceEntries gives
// false for a block it cannot read.
std::string EncodeSourceEntries(const std::vector<PageEntry>& entries);
bool DecodeSourceEntries(const std::string& block, std::vector<PageEntry>& entries);
