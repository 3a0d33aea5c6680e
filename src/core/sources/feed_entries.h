// SPDX-License-Identifier: MIT
// The entries of a blog's feed, as pages with dates: RSS 2.0 and 0.9x, RSS 1.0 (RDF), Atom 1.0.
#pragma once

#include "core/sources/sources.h"

#include <string>
#include <vector>

struct FeedFile {
    enum class Format { Rss, Rdf, Atom };
    Format format = Format::Rss;
    std::vector<PageEntry> entries; // entries without an address are left out
};

// Reads a feed, gzipped or not, fetched from feedUrl, against which relative links resolve
// (and Atom's xml:base). An entry's page: RSS <link>, else a <guid> that is a permalink; RDF
// <link>, else rdf:about; Atom's first <link rel="alternate">. Its date: RSS <pubDate> (RFC
// 822) or <dc:date>; Atom <updated>, else <published>. Throws SourceError: "URL is not an RSS,
// RDF or Atom feed: ..." with the line and column of bad XML, past 50,000 entries or 50 MiB
// uncompressed, or for a DTD that declares entities.
FeedFile ReadFeed(const std::string& bytes, const std::string& feedUrl);
