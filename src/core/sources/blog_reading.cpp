// SPDX-License-Identifier: MIT
#include "core/sources/blog_reading.h"

#include "core/channels/notices.h"
#include "core/sources/feed_entries.h"
#include "core/sources/robots.h"
#include "core/sources/sitemap.h"
#include "core/sources/source_copies.h"
#include "core/text/ascii_case.h"
#include "core/text/results_log.h"
#include "core/text/text_file.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace {

// Gathers a blog's pages from its sitemaps and feeds through the transport it is given. A
// BlogReader serves one reading: readGiven or readFound takes the sitemaps, then readFeed takes
// each feed, and finish, which must come last and only once, sorts the pages by host and moves the
// result out. Pages pass through add, which merges repeated addresses. Sources go by number,
// sitemaps first and feeds after them, and the functions at the end rely on that numbering to tell
// which source lists a page.
const char* const kGuessedSitemaps[] = {"/sitemap.xml", "/sitemap_index.xml", "/wp-sitemap.xml"};

// An HTML page where a sitemap was guessed: the site's page for a path it does not have.
bool LooksLikeHtml(const std::string& body) {
    // A UTF-8 byte order mark and white space may precede the markup. The 14 characters compared
    // are the length of "<!doctype html"; an empty body gives an empty start and so false.
    std::size_t at = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at])))
        ++at;
    const std::string start = AsciiLower(body.substr(at, 14));
    return start.rfind("<!doctype html", 0) == 0 || start.rfind("<html", 0) == 0;
}

// "www.myblog.com" for "myblog.com" and the other way round; empty for an address by number.
std::string WwwTwin(const std::string& host) {
    // Digits, dots and colons alone mean an IPv4 address, perhaps with a port, and a bracket opens
    // an IPv6 one; neither has a www form.
    if (host.empty() || host.front() == '[' ||
        host.find_first_not_of("0123456789.:") == std::string::npos)
        return {};
    return StartsWithNoCase(host, "www.") ? host.substr(4) : "www." + host;
}

// Newest first by the date the index gives them, the undated after in their own order.
void NewestFirst(std::vector<PageEntry>& children) {
    // Having a date decides before the dates are compared. Two undated children compare equal, and
    // the stable sort then leaves them in the order of the index.
    std::stable_sort(children.begin(), children.end(), [](const PageEntry& a, const PageEntry& b) {
        if (a.date.isValid() != b.date.isValid())
            return a.date.isValid();
        return a.date.isValid() && a.date > b.date;
    });
}

// Entries without dates, for a list of addresses.
std::vector<PageEntry> Undated(const std::vector<std::string>& urls) {
    std::vector<PageEntry> entries;
    entries.reserve(urls.size());
    for (const std::string& url : urls)
        entries.push_back({url, {}});
    return entries;
}

// The way back from Undated: the copy of a robots.txt keeps the sitemaps it names as entries.
std::vector<std::string> Addresses(const std::vector<PageEntry>& entries) {
    std::vector<std::string> urls;
    urls.reserve(entries.size());
    for (const PageEntry& entry : entries)
        urls.push_back(entry.url);
    return urls;
}

// A source's answer: read in full, or, when the site said it has not changed since the copy
// the store keeps, that copy.
struct SourceAnswer {
    HttpResult answer;
    // Points into the caller's copies, so that map must stay unchanged while the reading lasts.
    // When it is set, answer is the 304 and the entries come from here, not from the body.
    const SourceCopy* copy = nullptr;
};

// The state of one reading. entries_, datedBySitemap_ and firstListedBy_ run in parallel and grow
// together in add. hosts_ grows with each source that answers, which is why pages are not judged
// by host until finish.
class BlogReader {
public:
    BlogReader(const HttpTransport& transport, const std::string& blogAddress,
               const SourceCopies* copies)
        : transport_(transport), address_(blogAddress), known_(copies) {
        // An InputError thrown here is not caught, so it leaves the constructor before any request
        // is sent.
        const IndexNowPage blog = IndexNowPageOf(blogAddress);
        const QUrl url(QString::fromStdString(blog.url));
        root_ = url.scheme().toStdString() + "://" + blog.host;
        addHost(blog.host);
        addHost(WwwTwin(blog.host));
    }

    // The address was named outright, so a 404 is an error here and not a missed guess. The second
    // argument serves only the note about sitemaps left out.
    void readGiven(const std::string& sitemap) { readSitemaps({sitemap}, {}); }

    void readFound() {
        const std::string robotsUrl = root_ + "/robots.txt";
        const SourceAnswer robots =
            fetch(robotsUrl, SourceCopy::Kind::Robots, SourceCopy::Kind::Robots);
        // After a redirect the final address shows the host the site really uses, and pages there
        // count as the blog's. This is done whatever the status, so a robots.txt that is missing
        // can still add a host.
        addHost(PageHost(robots.answer.finalUrl.empty() ? robotsUrl : robots.answer.finalUrl));
        std::vector<std::string> named;
        // A status that is neither a success nor a 304 answered from a copy leaves named empty,
        // and the guesses are tried.
        if (robots.copy) {
            named = Addresses(robots.copy->entries);
        } else if (IsSuccess(robots.answer.status)) {
            named = RobotsSitemaps(robots.answer.body);
            // Kept even when it names no sitemap, so that a later 304 can give the same empty list
            // and lead to the guesses again.
            keep(robotsUrl, SourceCopy::Kind::Robots, robots.answer, Undated(named));
        }
        if (!named.empty()) {
            readSitemaps(named, robotsUrl);
            return;
        }
        // The first guess that is a sitemap ends the search. A failure such as HTTP 500 throws
        // instead of moving on to the next path. When no guess fits, sitemaps_ stays empty and
        // finish reports it, unless a feed was read.
        for (const char* path : kGuessedSitemaps) {
            std::optional<SitemapFile> file = fetchSitemap(root_ + path, true);
            if (!file)
                continue;
            if (file->kind == SitemapFile::Kind::Index)
                readChildren(root_ + path, std::move(file->entries));
            return;
        }
    }

    // The sitemaps named or the first guess that is one, read no further.
    std::vector<std::string> findTop() {
        // Asks the transport directly, without validators or copies, as only the addresses are
        // wanted. Sitemaps named in robots.txt are returned unread, while a guess has to be
        // fetched and parsed before it counts as one.
        const std::string robotsUrl = root_ + "/robots.txt";
        const HttpResult robots = transport_(GetRequest(robotsUrl));
        if (IsSuccess(robots.status)) {
            if (std::vector<std::string> named = RobotsSitemaps(robots.body); !named.empty())
                return named;
        }
        for (const char* path : kGuessedSitemaps) {
            if (fetchSitemap(root_ + path, true))
                return {root_ + path};
        }
        throw SourceError(SourceError::Kind::Broken,
                          "No sitemap was found for " + address_ +
                              ": its robots.txt names none, and /sitemap.xml, "
                              "/sitemap_index.xml and /wp-sitemap.xml answered 404, 410 or an "
                              "HTML page");
    }

    // A feed that cannot be read throws, even on a 404, so a reading that finishes holds every
    // feed it was asked for.
    void readFeed(const std::string& feed) {
        const SourceAnswer fetched = fetch(feed, SourceCopy::Kind::Feed, SourceCopy::Kind::Feed);
        const HttpResult& answer = fetched.answer;
        FeedFile file;
        if (fetched.copy) {
            file.entries = fetched.copy->entries;
        } else {
            if (!IsSuccess(answer.status))
                throw SourceError(SourceError::Kind::Broken, "The feed " + feed +
                                                                 " could not be read: the site "
                                                                 "answered HTTP " +
                                                                 std::to_string(answer.status));
            file = ReadFeed(answer.body, feed);
            keep(feed, SourceCopy::Kind::Feed, answer, file.entries);
        }
        addHost(PageHost(answer.finalUrl.empty() ? feed : answer.finalUrl));
        // Feeds are numbered after the sitemaps: with 2 sitemaps the first feed is 2 and the
        // second 3. A sitemap added after this point would shift the numbers already given out.
        const auto source = static_cast<std::uint16_t>(sitemaps_.size() + feeds_.size());
        feeds_.push_back(feed);
        // One list per feed, in step with feeds_. It takes every address in the feed, also those
        // that add leaves out for a cap and those that finish drops for their host.
        std::vector<std::string>& listed = feedPages_.emplace_back();
        for (const PageEntry& entry : file.entries) {
            listed.push_back(entry.url);
            add(entry, false, source);
        }
    }

    // The pages on the blog's hosts, with what was left out. Throws SourceError when no source
    // was found or none lists a page on the blog's hosts.
    BlogSources finish() {
        BlogSources sources;
        sources.sitemaps = std::move(sitemaps_);
        sources.topSitemaps = std::move(topSitemaps_);
        sources.feeds = std::move(feeds_);
        sources.feedPages = std::move(feedPages_);
        // Copied and not moved, because the pages below are still checked against hosts_.
        sources.hosts = hosts_;
        // Sitemaps or entries left out for the caps: a page they hold may look gone.
        sources.complete = notes_.empty() && pastCap_ == 0;
        // Moved only after complete has been worked out from them. The notes added further down,
        // on long addresses and other hosts, do not make the reading incomplete.
        sources.notes = std::move(notes_);
        sources.copies = std::move(copies_);
        sources.unchanged = unchanged_;
        // The members were moved from above, so the test looks at the result.
        if (sources.sitemaps.empty() && sources.feeds.empty())
            throw SourceError(SourceError::Kind::Broken,
                              "No sitemap or feed was found for " + address_ +
                                  ": its robots.txt names no sitemap, and /sitemap.xml, "
                                  "/sitemap_index.xml and /wp-sitemap.xml answered 404, 410 or "
                                  "an HTML page");
        // Hosts are known only once every source has answered, so pages are placed now.
        std::vector<std::size_t> newIndex(entries_.size(), SIZE_MAX);
        // Packs the kept pages together and records where each went. If the second of three pages
        // is on another host, newIndex becomes 0, SIZE_MAX, 1.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::string host = PageHost(entries_[i].url);
            if (host.empty())
                continue; // not an http or https address
            if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
                ++sources.otherHosts[host];
                continue;
            }
            newIndex[i] = sources.entries.size();
            sources.entries.push_back(std::move(entries_[i]));
            sources.firstListedBy.push_back(firstListedBy_[i]);
        }
        // These pairs still hold positions in entries_. In the example above (2, 1) becomes (1,
        // 1), and a pair for the dropped page is left out.
        for (const auto& [entry, source] : alsoListedBy_) {
            if (newIndex[entry] != SIZE_MAX)
                sources.alsoListedBy.emplace_back(newIndex[entry], source);
        }
        if (tooLong_ > 0)
            sources.notes.push_back(WithPageCount("", tooLong_) + " with an address over " +
                                    std::to_string(kMaxPageAddress) + " characters left out");
        if (pastCap_ > 0)
            sources.notes.push_back(std::to_string(pastCap_) + " entries past the first " +
                                    std::to_string(kMaxBlogEntries) + " left out");
        if (!sources.otherHosts.empty())
            sources.notes.push_back(OtherHostsNote(sources.otherHosts));
        if (sources.entries.empty()) {
            std::string message =
                "The sitemaps and feeds of " + address_ + " list no page on the blog's hosts (";
            for (std::size_t i = 0; i < hosts_.size(); ++i)
                message += (i ? ", " : "") + hosts_[i];
            message += ")";
            // The note on other hosts was pushed last, so back() is that one; a note pushed after
            // it would appear in this message instead.
            if (!sources.otherHosts.empty())
                message += "; " + sources.notes.back();
            throw SourceError(SourceError::Kind::Broken, message);
        }
        return sources;
    }

private:
    // A GET of the source that names the version the store keeps a copy of, if any. A 304 is
    // answered from that copy; one that cannot be (no copy of what the source listed, or a
    // copy of another kind of source) is asked again without validators. A sitemap may have
    // turned into an index or back, so two kinds may be taken.
    SourceAnswer fetch(const std::string& url, SourceCopy::Kind kind, SourceCopy::Kind otherKind) {
        const SourceCopy* known = nullptr;
        if (known_) {
            const auto found = known_->find(url);
            if (found != known_->end())
                known = &found->second;
        }
        // Without a copy both validators stay unset and the request is a plain GET.
        HttpRequest request = GetRequest(url);
        if (known) {
            request.ifNoneMatch = known->etag;
            request.ifModifiedSince = known->lastModified;
        }
        SourceAnswer result{transport_(request)};
        if (result.answer.status != kNotModified)
            return result;
        // complete and kind are checked because the entries will stand in for the body: a
        // robots.txt copy, for one, lists sitemaps and not pages.
        if (known && known->complete && (known->kind == kind || known->kind == otherKind)) {
            result.copy = known;
            ++unchanged_;
            // The entries are not carried over; unchanged marks that the ones already stored still
            // hold, and the validators are passed on for the next reading.
            SourceCopy& carried = copies_[url];
            carried.kind = known->kind;
            carried.etag = known->etag;
            carried.lastModified = known->lastModified;
            carried.unchanged = true;
            return result;
        }
        // Costs a second request for this source, but the answer can then be parsed like a first
        // reading.
        result.answer = transport_(GetRequest(url));
        return result;
    }

    // The copy of a source read in full, kept when its answer gave validators to ask with.
    void keep(const std::string& url, SourceCopy::Kind kind, const HttpResult& answer,
              std::vector<PageEntry> entries) {
        if (answer.etag.empty() && answer.lastModified.empty())
            return;
        SourceCopy& copy = copies_[url];
        copy.kind = kind;
        copy.etag = answer.etag;
        copy.lastModified = answer.lastModified;
        // entries came by value, so the callers still have their own list to take pages from after
        // this.
        copy.entries = std::move(entries);
    }

    // Keeps the hosts in the order they were found and without repeats. The empty string, which
    // WwwTwin and PageHost give when there is no host, is ignored.
    void addHost(const std::string& host) {
        if (!host.empty() && std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end())
            hosts_.push_back(host);
    }

    // "3 pages on other hosts left out: cdn.example.net", the hosts with the most first.
    static std::string OtherHostsNote(const std::map<std::string, std::size_t>& otherHosts) {
        std::vector<std::pair<std::string, std::size_t>> hosts(otherHosts.begin(),
                                                               otherHosts.end());
        // The map hands the hosts over in alphabetical order, and the stable sort keeps that order
        // among hosts with equally many pages.
        std::stable_sort(hosts.begin(), hosts.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::size_t total = 0;
        for (const auto& host : hosts)
            total += host.second;
        std::string note = WithPageCount("", total) + (total == 1 ? " on another host left out: "
                                                                  : " on other hosts left out: ");
        // With 5 hosts the three largest are named, followed by "and 2 more".
        constexpr std::size_t kNamed = 3;
        for (std::size_t i = 0; i < hosts.size() && i < kNamed; ++i)
            note += (i ? ", " : "") + hosts[i].first;
        if (hosts.size() > kNamed)
            note += " and " + std::to_string(hosts.size() - kNamed) + " more";
        return note;
    }

    // Reads the sitemaps named (given or in robots.txt), then the children of the indexes
    // among them, all within kMaxSitemapFiles.
    void readSitemaps(const std::vector<std::string>& named, const std::string& from) {
        // Indexes are set aside until every named sitemap has had its turn, so that the children
        // of an early index cannot use up the cap. Were the cap 10 and 3 sitemaps named, one of
        // them an index, its children would share the remaining 7.
        std::vector<std::pair<std::string, std::vector<PageEntry>>> indexes;
        std::size_t read = 0;
        for (const std::string& url : named) {
            if (fetched_ >= kMaxSitemapFiles)
                break;
            ++read;
            // The optional can be dereferenced unchecked: nullopt is returned only for a guess,
            // and other failures throw.
            SitemapFile file = *fetchSitemap(url, false);
            if (file.kind == SitemapFile::Kind::Index)
                indexes.emplace_back(url, std::move(file.entries));
        }
        if (read < named.size())
            notes_.push_back(from + " names " + std::to_string(named.size()) +
                             " sitemaps; only the first " + std::to_string(read) +
                             " were read, as at most " + std::to_string(kMaxSitemapFiles) +
                             " sitemap files are read for a blog");
        for (auto& [index, children] : indexes)
            readChildren(index, std::move(children));
    }

    // The sitemaps of an index, newest first, while fewer than kMaxSitemapFiles were read; an
    // index inside it is not followed.
    void readChildren(const std::string& index, std::vector<PageEntry> children) {
        // Sorted before the cap applies, so what is cut off is the oldest part of the index, with
        // undated children going first.
        NewestFirst(children);
        std::size_t read = 0;
        for (const PageEntry& child : children) {
            if (fetched_ >= kMaxSitemapFiles)
                break;
            ++read;
            // An index found here has used up one of the files allowed, since takeSitemap counts
            // it before dropping its entries.
            const SitemapFile file = *fetchSitemap(child.url, false, true);
            if (file.kind == SitemapFile::Kind::Index)
                notes_.push_back(child.url + " is a sitemap index inside an index; only one "
                                             "level is followed, so it was not read");
        }
        if (read < children.size())
            notes_.push_back(
                index + " names " + std::to_string(children.size()) + " sitemaps; the " +
                std::to_string(children.size() - read) + " oldest were left out, as at most " +
                std::to_string(kMaxSitemapFiles) + " sitemap files are read for a blog");
    }

    // The sitemap at the address, its pages taken; nullopt for a guess that the site does not
    // have (404, 410, or an HTML page). An index inside an index gives its kind alone.
    std::optional<SitemapFile> fetchSitemap(const std::string& url, bool guessed,
                                            bool inIndex = false) {
        const SourceAnswer fetched =
            fetch(url, SourceCopy::Kind::Sitemap, SourceCopy::Kind::SitemapIndex);
        const HttpResult& answer = fetched.answer;
        if (fetched.copy) {
            // The stored kind stands in for the root element, which a 304 does not send.
            const bool index = fetched.copy->kind == SourceCopy::Kind::SitemapIndex;
            return takeSitemap(url, answer,
                               {index ? SitemapFile::Kind::Index : SitemapFile::Kind::Pages,
                                fetched.copy->entries},
                               inIndex);
        }
        if (!IsSuccess(answer.status)) {
            // Only 404 and 410 say that the path does not exist. Any other failure may hide a real
            // sitemap, so it throws even for a guess.
            if (guessed && (answer.status == 404 || answer.status == 410))
                return std::nullopt;
            throw SourceError(SourceError::Kind::Broken,
                              "The sitemap " + url + " could not be read: the site answered HTTP " +
                                  std::to_string(answer.status));
        }
        SitemapFile file;
        try {
            file = ReadSitemap(answer.body, url);
        } catch (const SourceError& error) {
            // Some sites answer an unknown path with a normal page and a success status. Both
            // tests must hold: a body that is broken as a sitemap, or is some other XML, still
            // throws.
            if (guessed && error.kind() == SourceError::Kind::NotThisFormat &&
                LooksLikeHtml(answer.body))
                return std::nullopt;
            throw;
        }
        // Done before file is moved on. An index inside an index is kept too, so that a later 304
        // for it can be answered.
        keep(url,
             file.kind == SitemapFile::Kind::Index ? SourceCopy::Kind::SitemapIndex
                                                   : SourceCopy::Kind::Sitemap,
             answer, file.entries);
        return takeSitemap(url, answer, std::move(file), inIndex);
    }

    // The sitemap read (or answered from its copy) counted, its host added and its pages taken.
    std::optional<SitemapFile> takeSitemap(const std::string& url, const HttpResult& answer,
                                           SitemapFile file, bool inIndex) {
        ++fetched_;
        addHost(PageHost(answer.finalUrl.empty() ? url : answer.finalUrl));
        // Returns before a source number is given out, so a nested index appears in neither
        // sitemaps_ nor topSitemaps_, though it has counted as a file and its host was added.
        if (file.kind == SitemapFile::Kind::Index && inIndex)
            return SitemapFile{SitemapFile::Kind::Index, {}};
        // The number is the position the address is about to take in sitemaps_, so it must be read
        // before the push.
        const auto source = static_cast<std::uint16_t>(sitemaps_.size());
        sitemaps_.push_back(url);
        if (!inIndex)
            topSitemaps_.push_back(url);
        if (file.kind == SitemapFile::Kind::Pages) {
            for (const PageEntry& entry : file.entries)
                add(entry, true, source);
        }
        return file;
    }

    void add(const PageEntry& entry, bool fromSitemap, std::uint16_t source) {
        // Counts every entry offered, repeats and overlong ones included, so the cap limits the
        // work done and not the number of distinct pages.
        if (++entriesRead_ > kMaxBlogEntries) {
            ++pastCap_;
            return;
        }
        if (entry.url.size() > kMaxPageAddress) {
            ++tooLong_;
            return;
        }
        // emplace leaves a known address as it is and gives its position; for a new one,
        // entries_.size() is the position the push below fills.
        const auto [at, added] = index_.emplace(entry.url, entries_.size());
        if (added) {
            entries_.push_back(entry);
            datedBySitemap_.push_back(fromSitemap && entry.date.isValid());
            firstListedBy_.push_back(source);
            return;
        }
        // A source that repeats its own page is not noted as a second source.
        if (firstListedBy_[at->second] != source)
            alsoListedBy_.emplace_back(at->second, source);
        // A sitemap's lastmod outranks a feed's date; among equals the latest counts.
        PageEntry& known = entries_[at->second];
        // A page undated in one sitemap and dated 3 May in a second gets 3 May; a third sitemap
        // with 7 May moves it to 7 May, and a feed with 20 May then changes nothing.
        const bool sitemapDate = fromSitemap && entry.date.isValid();
        if (!entry.date.isValid() || (datedBySitemap_[at->second] && !sitemapDate))
            return;
        if (sitemapDate && !datedBySitemap_[at->second]) {
            known.date = entry.date;
            datedBySitemap_[at->second] = true;
        } else if (!known.date.isValid() || entry.date > known.date) {
            known.date = entry.date;
        }
    }

    // Held by reference, so the transport must outlive the reader.
    const HttpTransport& transport_;
    std::string address_;
    const SourceCopies* known_; // as the store keeps them; may be null
    SourceCopies copies_;       // of this reading
    std::size_t unchanged_ = 0; // sources answered 304
    std::string root_;
    std::vector<std::string> hosts_;
    std::vector<std::string> sitemaps_;
    std::vector<std::string> topSitemaps_;
    std::vector<std::string> feeds_;
    std::vector<std::vector<std::string>> feedPages_;
    std::vector<std::string> notes_;
    std::size_t fetched_ = 0; // sitemap files read
    std::size_t entriesRead_ = 0;
    std::size_t pastCap_ = 0;
    std::size_t tooLong_ = 0;
    std::vector<PageEntry> entries_; // every page read, on any host
    std::vector<bool> datedBySitemap_;
    std::vector<std::uint16_t> firstListedBy_;
    // A position in entries_ and the number of a further source that lists the page.
    std::vector<std::pair<std::size_t, std::uint16_t>> alsoListedBy_;
    // Address to position in entries_, by exact text: "/a" and "/a/" are two pages.
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace

std::string PageHost(const std::string& url) {
    const bool https = StartsWithNoCase(url, "https://");
    if (!https && !StartsWithNoCase(url, "http://"))
        return {};
    const std::size_t from = https ? 8 : 7;
    // min covers an address that ends with its host, where the search finds nothing.
    const std::size_t end = std::min(url.find_first_of("/?#", from), url.size());
    std::string authority = AsciiLower(url.substr(from, end - from));
    const bool plain = !authority.empty() && authority.find_first_of("@%[") == std::string::npos &&
                       std::all_of(authority.begin(), authority.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain) {
        const std::string ownPort = https ? ":443" : ":80";
        // The size test keeps an authority that is nothing but ":80" from being cut to an empty
        // host.
        if (std::count(authority.begin(), authority.end(), ':') == 1 &&
            authority.size() > ownPort.size() &&
            authority.compare(authority.size() - ownPort.size(), ownPort.size(), ownPort) == 0)
            authority.resize(authority.size() - ownPort.size());
        return authority;
    }
    try {
        return IndexNowPageOf(url).host;
    } catch (const InputError&) {
        return {};
    }
}

// The position in this list is the source number used in firstListedBy and alsoListedBy, so the
// order must stay sitemaps, then feeds.
std::vector<std::string> BlogSources::Sources() const {
    std::vector<std::string> all = sitemaps;
    all.insert(all.end(), feeds.begin(), feeds.end());
    return all;
}

// A given sitemap replaces the search, and robots.txt is then not asked for. The feeds must follow
// the sitemaps for their numbers to hold. copies may be null, and then every source is read in
// full.
BlogSources ReadBlogSources(const HttpTransport& transport, const std::string& blogAddress,
                            const std::vector<std::string>& feeds, const std::string& sitemapUrl,
                            const SourceCopies* copies) {
    BlogReader reader(transport, blogAddress, copies);
    if (!sitemapUrl.empty())
        reader.readGiven(sitemapUrl);
    else
        reader.readFound();
    for (const std::string& feed : feeds)
        reader.readFeed(feed);
    return reader.finish();
}

// A given sitemap comes back as it is, without a request. Otherwise the blog's own are looked for,
// and SourceError is thrown when none is found.
std::vector<std::string> FindBlogSitemaps(const HttpTransport& transport,
                                          const std::string& blogAddress,
                                          const std::string& sitemapUrl) {
    if (!sitemapUrl.empty())
        return {sitemapUrl};
    BlogReader reader(transport, blogAddress, nullptr);
    return reader.findTop();
}

// A page counts as from a new source only when no source listing it was read before. With A read
// before and B new, a page in B alone is marked, and one in both is not, whichever listed it
// first.
void MarkNewSources(BlogSources& sources, const std::set<std::string>& readBefore) {
    const std::vector<std::string> all = sources.Sources();
    std::vector<bool> known(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        known[i] = readBefore.count(all[i]) > 0;
    for (std::size_t i = 0; i < sources.entries.size(); ++i)
        sources.entries[i].newSource = !known[sources.firstListedBy[i]];
    // Can only clear the mark, so the order of the pairs and repeats among them do not matter.
    for (const auto& [entry, source] : sources.alsoListedBy) {
        if (known[source])
            sources.entries[entry].newSource = false;
    }
}

// The feeds that list at least one of the pages, each once and in their own order. Addresses are
// compared as exact text, so the pages must be written as the feed writes them.
std::vector<std::string> FeedsListing(const BlogSources& sources,
                                      const std::vector<std::string>& pages) {
    const std::set<std::string> changed(pages.begin(), pages.end());
    std::vector<std::string> feeds;
    for (std::size_t i = 0; i < sources.feeds.size() && i < sources.feedPages.size(); ++i) {
        const auto& listed = sources.feedPages[i];
        if (std::any_of(listed.begin(), listed.end(),
                        [&changed](const std::string& url) { return changed.count(url) > 0; }))
            feeds.push_back(sources.feeds[i]);
    }
    return feeds;
}
