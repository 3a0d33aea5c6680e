// SPDX-License-Identifier: MIT
// Reading what a blog holds: its sitemaps (given, named in robots.txt, or at the usual paths)
// and its feeds, fetched through an HttpTransport, as one list of pages with dates.
#pragma once

#include "core/http.h"
#include "core/sources/source_copies.h"
#include "core/sources/sources.h"
#include "core/sources/undated_pages.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The most sitemap files read for one blog: those robots.txt names and the children of
// indexes together.
inline constexpr std::size_t kMaxSitemapFiles = 50;
// The most entries read for one blog, over all its sources.
inline constexpr std::size_t kMaxBlogEntries = 1000000;
// The longest page address taken, as the sitemap protocol allows.
inline constexpr std::size_t kMaxPageAddress = 2048;
// How long where the blog's page says WordPress's REST API is (or that it names none) is
// trusted before the page is looked at again.
inline constexpr int kApiLookAgainDays = 7;

struct BlogSources {
    // One per page on the blog's hosts, in the order first read. An entry's newSource is left
    // false here; MarkNewSources sets it.
    std::vector<PageEntry> entries;
    std::vector<std::string> sitemaps;    // the sitemaps read, an index before its children
    std::vector<std::string> topSitemaps; // those given, named or found; no index's children
    std::vector<std::string> feeds;       // the feeds read
    std::vector<std::vector<std::string>> feedPages; // the pages of each feed read, as listed
    // The sources read that only date the pages the sitemaps and feeds list: the Atom twins of
    // undated RSS feeds, and WordPress's listing of its latest modified posts. They list no
    // page of their own, so a page they leave out is not taken for gone.
    std::vector<std::string> datingSources;
    // The blog's hosts: the one of its address, its www. or bare twin, and every host its
    // robots.txt, sitemaps and feeds answered from after redirects.
    std::vector<std::string> hosts;
    std::map<std::string, std::size_t> otherHosts; // pages on any other host, by host
    // Sentences on what was left out: sitemaps past kMaxSitemapFiles, nested indexes, addresses
    // that are too long, entries past kMaxBlogEntries, pages on other hosts.
    std::vector<std::string> notes;
    // False when sitemaps or entries were left out for the caps: the pages read are not all the
    // blog lists, so none of the others may be taken for removed.
    bool complete = true;
    // For each entry, the first source that listed it (an index into Sources()), and the
    // (entry, source) pairs of any later listings.
    std::vector<std::uint16_t> firstListedBy;
    std::vector<std::pair<std::size_t, std::uint16_t>> alsoListedBy;
    // For each entry, the source its date comes from (an index into Sources()).
    std::vector<std::uint16_t> datedBy;
    // The copies to keep of the sources that gave validators (robots.txt among them), each
    // under the address that answered (after any redirect): those read in full with what they
    // listed, those answered 304 marked unchanged, without it. Also kept without validators:
    // the posts listing of WordPress's REST API, and the blog page's record of where that API
    // is (see ReadBlogSources).
    SourceCopies copies;
    std::size_t unchanged = 0; // sources answered 304 Not Modified from their copies
    // The pages watched for edits by their content this reading (WatchUndatedPages), with what
    // to keep of each; empty when none was.
    std::vector<PageWatch> watched;

    // Every source read in full: the sitemaps, then the feeds, then the dating sources.
    std::vector<std::string> Sources() const;
};

// Reads the blog's pages. The sitemap is sitemapUrl when given, else those the Sitemap: lines
// of /robots.txt name, else the first of /sitemap.xml, /sitemap_index.xml and /wp-sitemap.xml
// that answers with a sitemap; an index is followed one level, its children newest first by the
// lastmod it gives them, for at most kMaxSitemapFiles sitemaps in all. Then every feed given is
// read. A page's date is its sitemap lastmod, else its feed's date. Pages on other hosts than
// the blog's, and addresses over kMaxPageAddress, are left out and counted in the notes. The
// transport should take answers of kSourceMaxBytes.
// Throws InputError for a blog address without a host; TransportError when the site does not
// answer; SourceError naming the file and why when a sitemap given, named or guessed, or a
// feed, cannot be read or is not what it claims (only a guess answering 404, 410 or an HTML
// page is passed over), when no sitemap and no feed was found, and when the sources list no
// page on the blog's hosts.
// Where some page has no sitemap lastmod, two sources date pages further, and list none of
// their own: the Atom twin of each RSS or RDF feed at a path ending in /feed or /feed/ (FEED/atom/,
// as WordPress serves it), whose <updated> moves when a post is edited; and, when the blog's
// page advertises WordPress's REST API in its head, the API's listing of the latest modified
// posts (at most kWordPressPostsPages pages, the later ones only while every post of the page
// before changed since the last reading). Neither ever fails the blog: a twin that is missing
// (404, 410, not a feed) is passed over silently, and one that cannot be read, or an API that
// refuses (401, 403, 404, not a JSON list), is passed over with a note. Where the API is, is
// kept as the copy of the blog's page (its head read alone, at most every kApiLookAgainDays days,
// or again when the API answers wrong), so that a reading does not fetch that page each time. With
// copies (as the store keeps them), each source that has one is asked for only if it changed since
// (If-None-Match, If-Modified-Since), and a 304 is answered from the copy, counted as read in full;
// a 304 for a source without a usable copy is asked again without validators. A source that
// redirects keeps its copy under the address that answered; a 304 that came after a redirect is
// never answered from the copy of the address asked, but that address is asked again itself, with
// the validators of its own copy.
BlogSources ReadBlogSources(const HttpTransport& transport, const std::string& blogAddress,
                            const std::vector<std::string>& feeds,
                            const std::string& sitemapUrl = {},
                            const SourceCopies* copies = nullptr);

// The blog's own sitemaps as ReadBlogSources finds them, without reading an index's children:
// sitemapUrl when given, else those robots.txt names (not fetched), else the first guessed
// path that answers with a sitemap. Throws as ReadBlogSources does, and SourceError when no
// sitemap is found.
std::vector<std::string> FindBlogSitemaps(const HttpTransport& transport,
                                          const std::string& blogAddress,
                                          const std::string& sitemapUrl = {});

// Marks each entry listed only by sources outside `readBefore` as brought by a new source, and
// each entry whose date comes from a source outside it as newly dated.
void MarkNewSources(BlogSources& sources, const std::set<std::string>& readBefore);

// The feeds read that list one of the pages, in the order they were read: the feeds whose
// WebSub publish announces those pages.
std::vector<std::string> FeedsListing(const BlogSources& sources,
                                      const std::vector<std::string>& pages);
