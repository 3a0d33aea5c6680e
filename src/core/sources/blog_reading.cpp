// SPDX-License-Identifier: MIT
#include "core/sources/blog_reading.h"

#include "core/sources/feed_entries.h"
#include "core/sources/robots.h"
#include "core/sources/sitemap.h"
#include "core/sources/source_copies.h"
#include "core/sources/wordpress_posts.h"
#include "core/text/address.h"
#include "core/text/ascii_case.h"
#include "core/text/results_log.h"
#include "core/text/text_file.h"

#include <QDateTime>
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

// The Atom twin of a feed at a path ending in /feed or /feed/, as WordPress serves one beside
// its RSS feed; empty for any other address.
std::string AtomTwin(const std::string& feed) {
    const QUrl url(QString::fromStdString(feed));
    if (!url.isValid() || url.hasQuery() || url.hasFragment())
        return {};
    QString path = url.path();
    if (path.endsWith(QLatin1String("/feed")))
        path += u'/';
    if (!path.endsWith(QLatin1String("/feed/")))
        return {};
    QUrl twin = url;
    twin.setPath(path + QLatin1String("atom/"));
    return twin.toString(QUrl::FullyEncoded).toStdString();
}

// A source's answer: read in full, or, when the site said it has not changed since the copy
// the store keeps, that copy. `at` is the address that answered, under which its copy is kept.
struct SourceAnswer {
    HttpResult answer;
    const SourceCopy* copy = nullptr;
    std::string at;
};

// How a page of WordPress's posts listing was read.
enum class Listing { Read, Refused, NoAnswer };

class BlogReader {
public:
    BlogReader(const HttpTransport& transport, const std::string& blogAddress,
               const SourceCopies* copies)
        : transport_(transport), address_(blogAddress), known_(copies) {
        const IndexNowPage blog = IndexNowPageOf(blogAddress);
        const QUrl url(QString::fromStdString(blog.url));
        root_ = url.scheme().toStdString() + "://" + blog.host;
        front_ = blog.url;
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

    void readFeed(const std::string& feed) {
        const SourceAnswer fetched = fetch(feed, SourceCopy::Kind::Feed, SourceCopy::Kind::Feed);
        const HttpResult& answer = fetched.answer;
        FeedFile file;
        // A feed answered from its copy may be RSS: its twin is asked for too, as after a full
        // reading, so that the pages keep the dates it gives them.
        bool undated = true;
        if (fetched.copy) {
            file.entries = fetched.copy->entries;
        } else {
            if (!IsSuccess(answer.status))
                throw SourceError(SourceError::Kind::Broken, "The feed " + feed +
                                                                 " could not be read: the site "
                                                                 "answered HTTP " +
                                                                 std::to_string(answer.status));
            file = ReadFeed(answer.body, feed);
            undated = file.format != FeedFile::Format::Atom;
            keep(feed, SourceCopy::Kind::Feed, answer, file.entries);
        }
        if (const std::string twin = AtomTwin(feed); undated && !twin.empty())
            twins_.push_back(twin);
        addHost(PageHost(answer.finalUrl.empty() ? feed : answer.finalUrl));
        const auto source = static_cast<std::uint16_t>(sitemaps_.size() + feeds_.size());
        feeds_.push_back(feed);
        std::vector<std::string>& listed = feedPages_.emplace_back();
        for (const PageEntry& entry : file.entries) {
            listed.push_back(entry.url);
            add(entry, false, source);
        }
    }

    // The sources that date the pages read so far: the Atom twins of the undated feeds, then
    // WordPress's posts listing. None is read when every page has a sitemap lastmod, which
    // outranks their dates, or when no page was read. They never throw.
    void readDatingSources() {
        if (std::all_of(datedBySitemap_.begin(), datedBySitemap_.end(), [](bool d) { return d; }))
            return;
        for (const std::string& twin : twins_) {
            if (std::find(feeds_.begin(), feeds_.end(), twin) == feeds_.end() &&
                std::find(dating_.begin(), dating_.end(), twin) == dating_.end())
                readTwin(twin);
        }
        readWordPressPosts();
    }

    // The pages on the blog's hosts, with what was left out. Throws SourceError when no source
    // was found or none lists a page on the blog's hosts.
    BlogSources finish() {
        BlogSources sources;
        sources.sitemaps = std::move(sitemaps_);
        sources.topSitemaps = std::move(topSitemaps_);
        sources.feeds = std::move(feeds_);
        sources.feedPages = std::move(feedPages_);
        sources.datingSources = std::move(dating_);
        sources.hosts = hosts_;
        // Sitemaps or entries left out for the caps: a page they hold may look gone.
        sources.complete = notes_.empty() && pastCap_ == 0;
        sources.notes = std::move(notes_);
        sources.copies = std::move(copies_);
        sources.unchanged = unchanged_;
        if (sources.sitemaps.empty() && sources.feeds.empty())
            throw SourceError(SourceError::Kind::Broken,
                              "No sitemap or feed was found for " + address_ +
                                  ": its robots.txt names no sitemap, and /sitemap.xml, "
                                  "/sitemap_index.xml and /wp-sitemap.xml answered 404, 410 or "
                                  "an HTML page");
        // Hosts are known only once every source has answered, so pages are placed now.
        std::vector<std::size_t> newIndex(entries_.size(), SIZE_MAX);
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
            sources.datedBy.push_back(datedBy_[i]);
        }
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
        sources.notes.insert(sources.notes.end(), passedOver_.begin(), passedOver_.end());
        if (sources.entries.empty()) {
            std::string message =
                "The sitemaps and feeds of " + address_ + " list no page on the blog's hosts (";
            for (std::size_t i = 0; i < hosts_.size(); ++i)
                message += (i ? ", " : "") + hosts_[i];
            message += ")";
            if (!sources.otherHosts.empty())
                message += "; " + sources.notes.back();
            throw SourceError(SourceError::Kind::Broken, message);
        }
        return sources;
    }

private:
    // The store's copy of the address, if it keeps one.
    const SourceCopy* knownCopy(const std::string& url) const {
        if (!known_)
            return nullptr;
        const auto found = known_->find(url);
        return found == known_->end() ? nullptr : &found->second;
    }

    // A GET of the source that names the version the store keeps a copy of, if any. A 304 is
    // answered from that copy; one that cannot be (no copy of what the source listed, or a
    // copy of another kind of source) is asked again without validators. A sitemap may have
    // turned into an index or back, so two kinds may be taken. A 304 that came after a
    // redirect is not an answer about the address asked: the address that answered is asked
    // itself, with the validators of its own copy.
    SourceAnswer fetch(const std::string& url, SourceCopy::Kind kind, SourceCopy::Kind otherKind,
                       std::size_t maxBytes = 0) {
        SourceAnswer result = ask(url, kind, otherKind, maxBytes);
        if (result.answer.status != kNotModified || result.at == url)
            return result;
        SourceAnswer there = ask(result.at, kind, otherKind, maxBytes);
        if (there.answer.status == kNotModified && there.at != result.at) {
            // Redirected again, and a 304 again: read without validators.
            HttpRequest request = GetRequest(result.at);
            request.maxAnswerBytes = maxBytes;
            there.answer = transport_(request);
            there.at = AnsweredAt(there.answer, result.at);
        }
        return there;
    }

    // One conditional GET of the address, a 304 answered from its copy when it came from the
    // address itself.
    SourceAnswer ask(const std::string& url, SourceCopy::Kind kind, SourceCopy::Kind otherKind,
                     std::size_t maxBytes) {
        const SourceCopy* known = knownCopy(url);
        HttpRequest request = GetRequest(url);
        request.maxAnswerBytes = maxBytes;
        if (known) {
            request.ifNoneMatch = known->etag;
            request.ifModifiedSince = known->lastModified;
        }
        SourceAnswer result{transport_(request), nullptr, {}};
        result.at = AnsweredAt(result.answer, url);
        if (result.answer.status != kNotModified || result.at != url)
            return result;
        if (known && known->complete && (known->kind == kind || known->kind == otherKind)) {
            result.copy = known;
            ++unchanged_;
            SourceCopy& carried = copies_[url];
            carried.kind = known->kind;
            carried.etag = known->etag;
            carried.lastModified = known->lastModified;
            carried.unchanged = true;
            return result;
        }
        HttpRequest again = GetRequest(url);
        again.maxAnswerBytes = maxBytes;
        result.answer = transport_(again);
        result.at = AnsweredAt(result.answer, url);
        return result;
    }

    // The address that gave the answer to a request for `url`.
    static std::string AnsweredAt(const HttpResult& answer, const std::string& url) {
        return answer.finalUrl.empty() ? url : answer.finalUrl;
    }

    // The copy of a source read in full, kept under the address that answered when its answer
    // gave validators to ask with (or always, for a copy that also records where a source is).
    void keep(const std::string& url, SourceCopy::Kind kind, const HttpResult& answer,
              std::vector<PageEntry> entries, bool always = false) {
        if (answer.etag.empty() && answer.lastModified.empty() && !always)
            return;
        SourceCopy& copy = copies_[AnsweredAt(answer, url)];
        copy.kind = kind;
        copy.etag = answer.etag;
        copy.lastModified = answer.lastModified;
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
        if (++entriesRead_ > kMaxBlogEntries) {
            ++pastCap_;
            return;
        }
        if (entry.url.size() > kMaxPageAddress) {
            ++tooLong_;
            return;
        }
        // A sitemap's lastmod dates edits, also when it comes from a copy, which keeps only
        // the dates.
        const bool editDate = entry.date.isValid() && (fromSitemap || entry.datesEdits);
        const auto [at, added] = index_.emplace(entry.url, entries_.size());
        if (added) {
            entries_.push_back(entry);
            entries_.back().datesEdits = editDate;
            datedBySitemap_.push_back(fromSitemap && entry.date.isValid());
            firstListedBy_.push_back(source);
            datedBy_.push_back(source);
            return;
        }
        if (firstListedBy_[at->second] != source)
            alsoListedBy_.emplace_back(at->second, source);
        // A sitemap's lastmod outranks a feed's date; among equals the latest counts.
        PageEntry& known = entries_[at->second];
        known.datesEdits = known.datesEdits || editDate;
        const bool sitemapDate = fromSitemap && entry.date.isValid();
        if (!entry.date.isValid() || (datedBySitemap_[at->second] && !sitemapDate))
            return;
        if (sitemapDate && !datedBySitemap_[at->second]) {
            known.date = entry.date;
            datedBySitemap_[at->second] = true;
            datedBy_[at->second] = source;
        } else if (!known.date.isValid() || entry.date > known.date) {
            known.date = entry.date;
            datedBy_[at->second] = source;
        }
    }

    // An entry of a dating source: the date of a page another source lists, when it is later
    // than the one it has and no sitemap lastmod dates it. Pages no other source lists are
    // passed over.
    void addDate(const PageEntry& entry, std::uint16_t source) {
        const auto at = index_.find(entry.url);
        if (at == index_.end())
            return;
        const std::size_t i = at->second;
        alsoListedBy_.emplace_back(i, source);
        PageEntry& known = entries_[i];
        // The dates of a dating source are those of edits.
        known.datesEdits = known.datesEdits || entry.date.isValid();
        if (datedBySitemap_[i] || !entry.date.isValid() ||
            (known.date.isValid() && entry.date <= known.date))
            return;
        known.date = entry.date;
        datedBy_[i] = source;
    }

    // The index in Sources() of the next dating source.
    std::uint16_t nextDatingSource() const {
        return static_cast<std::uint16_t>(sitemaps_.size() + feeds_.size() + dating_.size());
    }

    void takeDates(const std::string& name, const std::vector<PageEntry>& entries) {
        const std::uint16_t source = nextDatingSource();
        dating_.push_back(name);
        for (const PageEntry& entry : entries)
            addDate(entry, source);
    }

    // The Atom twin of an undated feed. One the site does not have (404, 410, or no feed) is
    // passed over silently, one that cannot be read with a note.
    void readTwin(const std::string& twin) {
        const std::string passed = "the Atom feed " + twin + " was passed over: ";
        try {
            const SourceAnswer fetched =
                fetch(twin, SourceCopy::Kind::Feed, SourceCopy::Kind::Feed);
            if (fetched.copy) {
                takeDates(twin, fetched.copy->entries);
                return;
            }
            const HttpResult& answer = fetched.answer;
            if (answer.status == 404 || answer.status == 410)
                return;
            if (!IsSuccess(answer.status)) {
                passedOver_.push_back(passed + "the site answered HTTP " +
                                      std::to_string(answer.status));
                return;
            }
            FeedFile file = ReadFeed(answer.body, twin);
            keep(twin, SourceCopy::Kind::Feed, answer, file.entries);
            takeDates(twin, file.entries);
        } catch (const SourceError& error) {
            if (error.kind() != SourceError::Kind::NotThisFormat)
                passedOver_.push_back(passed + error.what());
        } catch (const TransportError& error) {
            passedOver_.push_back(passed + error.what());
        }
    }

    // WordPress's posts listing, where the blog's page says its REST API is. Where that is
    // comes from the copy of the blog's page while it is recent; else, or when the API
    // remembered answers wrong, the page's head is read again.
    void readWordPressPosts() {
        const SourceCopy* memo = knownCopy(front_);
        const bool usable = memo && memo->complete && memo->kind == SourceCopy::Kind::Robots &&
                            memo->entries.size() == 1 && memo->entries[0].date.isValid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool recent = usable && memo->entries[0].date > now.addDays(-kApiLookAgainDays) &&
                            memo->entries[0].date <= now.addDays(1);
        std::optional<std::string> root;
        bool looked = false;
        if (recent) {
            root = memo->entries[0].url;
        } else {
            root = lookForApi(usable ? memo : nullptr);
            looked = true;
        }
        if (root && !root->empty()) {
            const Listing read = readListing(*root);
            if (read == Listing::Refused) {
                std::optional<std::string> again;
                if (!looked) {
                    again = lookForApi(nullptr);
                    looked = true;
                }
                // An API that refuses where the page still names it is not asked again until
                // the page is looked at again.
                if (again && !again->empty() && *again != *root &&
                    readListing(*again) == Listing::Read)
                    root = again;
                else if (!again || again->empty() || *again == *root)
                    root = std::string();
            }
        }
        if (looked && root) {
            SourceCopy& copy = copies_[front_];
            copy.kind = SourceCopy::Kind::Robots;
            copy.etag = frontEtag_;
            copy.lastModified = frontLastModified_;
            copy.entries = {{*root, now}};
        } else if (usable) {
            // Kept as the store has it.
            SourceCopy& copy = copies_[front_];
            copy.kind = memo->kind;
            copy.unchanged = true;
        }
    }

    // The API root the blog's page advertises, its head read alone; empty when it names none
    // or the page is not there, nullopt when the site did not answer. A 304 to the validators
    // of the page's copy (`memo`) keeps the root it names.
    std::optional<std::string> lookForApi(const SourceCopy* memo) {
        HttpRequest request = GetRequest(front_);
        request.readUntil = "</head>";
        request.cutOversized = true;
        request.maxAnswerBytes = kWordPressPostsMaxBytes;
        if (memo) {
            request.ifNoneMatch = memo->etag;
            request.ifModifiedSince = memo->lastModified;
        }
        HttpResult answer;
        try {
            answer = transport_(request);
        } catch (const TransportError&) {
            return std::nullopt;
        }
        const std::string at = AnsweredAt(answer, front_);
        // Validators are kept only for the address they came from.
        frontEtag_ = at == front_ ? answer.etag : std::string();
        frontLastModified_ = at == front_ ? answer.lastModified : std::string();
        if (answer.status == kNotModified && at == front_ && memo)
            return memo->entries[0].url;
        if (!IsSuccess(answer.status))
            return std::string();
        return FindWordPressApiRoot(answer.body, at);
    }

    // The listing's pages under the root: the first one, then the next while the page before
    // was full and all its posts changed after the newest of the last reading's listing.
    Listing readListing(const std::string& root) {
        const std::string first = WordPressPostsAddress(root);
        const std::string passed = "WordPress's REST API at " + root + " was passed over: ";
        QDateTime lastNewest;
        if (const SourceCopy* last = knownCopy(first)) {
            for (const PageEntry& post : last->entries) {
                if (post.date.isValid() && (!lastNewest.isValid() || post.date > lastNewest))
                    lastNewest = post.date;
            }
        }
        try {
            const SourceAnswer fetched = fetch(first, SourceCopy::Kind::Feed,
                                               SourceCopy::Kind::Feed, kWordPressPostsMaxBytes);
            if (fetched.copy) {
                takeDates(first, fetched.copy->entries);
                return Listing::Read;
            }
            if (!IsSuccess(fetched.answer.status)) {
                passedOver_.push_back(passed + first + " answered HTTP " +
                                      std::to_string(fetched.answer.status));
                return Listing::Refused;
            }
            std::vector<PageEntry> posts = ReadWordPressPosts(fetched.answer.body, first);
            std::vector<PageEntry> page = posts;
            for (int next = 2; next <= kWordPressPostsPages && FullAndNewer(page, lastNewest);
                 ++next) {
                // Past the last page WordPress answers 400; a later page that cannot be read
                // ends the listing there.
                HttpRequest request = GetRequest(WordPressPostsAddress(root, next));
                request.maxAnswerBytes = kWordPressPostsMaxBytes;
                try {
                    const HttpResult more = transport_(request);
                    if (!IsSuccess(more.status))
                        break;
                    page = ReadWordPressPosts(more.body, request.url);
                } catch (const QuillcastError&) {
                    break;
                }
                posts.insert(posts.end(), page.begin(), page.end());
            }
            keep(first, SourceCopy::Kind::Feed, fetched.answer, posts, true);
            takeDates(first, posts);
            return Listing::Read;
        } catch (const SourceError& error) {
            passedOver_.push_back(passed + error.what());
            return Listing::Refused;
        } catch (const TransportError& error) {
            passedOver_.push_back(passed + error.what());
            return Listing::NoAnswer;
        }
    }

    // A full page of the listing whose every post changed after `since`.
    static bool FullAndNewer(const std::vector<PageEntry>& page, const QDateTime& since) {
        return since.isValid() && page.size() >= std::size_t(kWordPressPostsPerPage) &&
               std::all_of(page.begin(), page.end(), [&since](const PageEntry& post) {
                   return post.date.isValid() && post.date > since;
               });
    }

    const HttpTransport& transport_;
    std::string address_;
    const SourceCopies* known_; // as the store keeps them; may be null
    SourceCopies copies_;       // of this reading
    std::size_t unchanged_ = 0; // sources answered 304
    std::string root_;
    std::string front_; // the blog's page
    std::string frontEtag_;
    std::string frontLastModified_;
    std::vector<std::string> hosts_;
    std::vector<std::string> sitemaps_;
    std::vector<std::string> topSitemaps_;
    std::vector<std::string> feeds_;
    std::vector<std::vector<std::string>> feedPages_;
    std::vector<std::string> twins_;  // of the undated feeds, to read
    std::vector<std::string> dating_; // the dating sources read
    std::vector<std::string> notes_;
    std::vector<std::string> passedOver_; // dating sources that could not be read
    std::size_t fetched_ = 0;             // sitemap files read
    std::size_t entriesRead_ = 0;
    std::size_t pastCap_ = 0;
    std::size_t tooLong_ = 0;
    std::vector<PageEntry> entries_; // every page read, on any host
    std::vector<bool> datedBySitemap_;
    std::vector<std::uint16_t> firstListedBy_;
    std::vector<std::uint16_t> datedBy_;
    // A position in entries_ and the number of a further source that lists the page.
    std::vector<std::pair<std::size_t, std::uint16_t>> alsoListedBy_;
    // Address to position in entries_, by exact text: "/a" and "/a/" are two pages.
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace

std::vector<std::string> BlogSources::Sources() const {
    std::vector<std::string> all = sitemaps;
    all.insert(all.end(), feeds.begin(), feeds.end());
    all.insert(all.end(), datingSources.begin(), datingSources.end());
    return all;
}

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
    reader.readDatingSources();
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

void MarkNewSources(BlogSources& sources, const std::set<std::string>& readBefore) {
    const std::vector<std::string> all = sources.Sources();
    std::vector<bool> known(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        known[i] = readBefore.count(all[i]) > 0;
    const bool dated = sources.datedBy.size() == sources.entries.size();
    for (std::size_t i = 0; i < sources.entries.size(); ++i) {
        PageEntry& entry = sources.entries[i];
        entry.newSource = !known[sources.firstListedBy[i]];
        entry.newDate = dated && entry.date.isValid() && !known[sources.datedBy[i]];
    }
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
