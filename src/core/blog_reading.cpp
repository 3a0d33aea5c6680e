// SPDX-License-Identifier: MIT
#include "core/blog_reading.h"

#include "core/ascii_case.h"
#include "core/feed_entries.h"
#include "core/notices.h"
#include "core/sitemap.h"
#include "core/text_file.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

// Gathers the pages of one blog into a single BlogSources, sitemaps first and feeds after.
// ReadBlogSources runs one BlogReader, which fetches each file through the transport, parses it
// and hands its pages to add(); there, pages off the blog's host are dropped and repeats merged.
// An exception that leaves the reader ends the whole reading, and what was collected until then is
// lost. FeedsListing works later on the finished result and matches addresses by their exact text.
const char* const kGuessedSitemaps[] = {"/sitemap.xml", "/sitemap_index.xml", "/wp-sitemap.xml"};

// The "Sitemap:" lines of a robots.txt, in order.
std::vector<std::string> RobotsSitemaps(const std::string& robots) {
    std::vector<std::string> sitemaps;
    for (std::string line : SplitLines(robots)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        line = QString::fromStdString(line).trimmed().toStdString();
        if (!StartsWithNoCase(line, "sitemap:"))
            continue;
        // 8 is the length of "sitemap:"; a directive with nothing after it is skipped below.
        const std::string url = QString::fromStdString(line.substr(8)).trimmed().toStdString();
        if (!url.empty())
            sitemaps.push_back(url);
    }
    return sitemaps;
}

// Holds the state of one reading. index_ maps a page's address to its position in
// sources_.entries, and datedBySitemap_ has one flag per entry at that same position, so the three
// must grow together.
class BlogReader {
public:
    BlogReader(const HttpTransport& transport, const std::string& blogAddress)
        : transport_(transport) {
        const IndexNowPage blog = IndexNowPageOf(blogAddress);
        host_ = blog.host;
        const QUrl url(QString::fromStdString(blog.url));
        // Only the scheme and host are kept, so a blog in a subfolder still has its robots.txt and
        // guessed sitemaps looked up at the top of its host.
        root_ = url.scheme().toStdString() + "://" + host_;
    }

    // Moves the result out, so it has to be the last call on a reader.
    BlogSources take() { return std::move(sources_); }

    void readGiven(const std::string& sitemap) { readSitemap(sitemap, true, false); }

    void readFound() {
        HttpResult robots = get(root_ + "/robots.txt");
        // A robots.txt answered with an error status counts as naming no sitemaps, which leads on
        // to the guesses.
        const std::vector<std::string> named =
            IsSuccess(robots.status) ? RobotsSitemaps(robots.body) : std::vector<std::string>{};
        if (!named.empty()) {
            followSome(named, root_ + "/robots.txt", false);
            return;
        }
        // Stops at the first path that holds a sitemap. When none does, the reading goes on
        // without sitemap pages and without an error.
        for (const char* path : kGuessedSitemaps) {
            if (readSitemap(root_ + path, false, false))
                return;
        }
    }

    void readFeed(const std::string& feed) {
        const HttpResult answer = get(feed);
        if (!IsSuccess(answer.status))
            throw SourceError(SourceError::Kind::Broken, "The feed " + feed +
                                                             " could not be read: the site "
                                                             "answered HTTP " +
                                                             std::to_string(answer.status));
        const FeedFile file = ReadFeed(answer.body, feed);
        // Recorded only after ReadFeed has succeeded, and in step with feedPages, so that feeds[i]
        // and feedPages[i] describe the same feed.
        sources_.feeds.push_back(feed);
        std::vector<std::string>& listed = sources_.feedPages.emplace_back();
        for (const PageEntry& entry : file.entries) {
            // Listed before add() filters it, so the feed's own list keeps repeats and pages on
            // other hosts.
            listed.push_back(entry.url);
            add(entry, false);
        }
    }

private:
    HttpResult get(const std::string& url) { return transport_(GetRequest(url)); }

    // Reads sitemaps that something named, so a failure in one throws. With 60 names, the first 50
    // are read and one note tells of the 60.
    void followSome(const std::vector<std::string>& sitemaps, const std::string& from,
                    bool inIndex) {
        for (std::size_t i = 0; i < sitemaps.size() && i < kMaxChildSitemaps; ++i)
            readSitemap(sitemaps[i], true, inIndex);
        if (sitemaps.size() > kMaxChildSitemaps)
            sources_.notes.push_back(from + " names " + std::to_string(sitemaps.size()) +
                                     " sitemaps; only the first " +
                                     std::to_string(kMaxChildSitemaps) + " were read");
    }

    // False when a guessed sitemap turned out not to be one.
    bool readSitemap(const std::string& url, bool named, bool inIndex) {
        const HttpResult answer = get(url);
        if (!IsSuccess(answer.status)) {
            if (!named)
                return false;
            throw SourceError(SourceError::Kind::Broken,
                              "The sitemap " + url + " could not be read: the site answered HTTP " +
                                  std::to_string(answer.status));
        }
        SitemapFile file;
        try {
            file = ReadSitemap(answer.body, url);
        } catch (const SourceError& error) {
            // A guess is forgiven only for not being a sitemap at all; any other SourceError
            // reaches the caller even for a guess.
            if (!named && error.kind() == SourceError::Kind::NotThisFormat)
                return false;
            throw;
        }
        if (file.kind == SitemapFile::Kind::Index) {
            // Only children of an index arrive with inIndex set. Stopping here bounds the depth,
            // so indexes that name each other cannot loop.
            if (inIndex) {
                sources_.notes.push_back(url + " is a sitemap index inside an index; only one "
                                               "level is followed, so it was not read");
                return true;
            }
            // Recorded before the children are read, which keeps an index ahead of them in the
            // list.
            sources_.sitemaps.push_back(url);
            std::vector<std::string> children;
            for (const PageEntry& child : file.entries)
                children.push_back(child.url);
            followSome(children, url, true);
            return true;
        }
        sources_.sitemaps.push_back(url);
        for (const PageEntry& entry : file.entries)
            add(entry, true);
        return true;
    }

    // Compared as IndexNow names hosts: lower case, the scheme's own port left out. Plain
    // addresses are told by their text alone, since a sitemap can list 50,000 of them.
    enum class Place { Here, OtherHost, Unusable };
    // Sorts an address by host alone: an http page of an https blog is still Here once each
    // scheme's own port is gone.
    Place placeOf(const std::string& url) const {
        const bool https = StartsWithNoCase(url, "https://");
        if (!https && !StartsWithNoCase(url, "http://"))
            return Place::Unusable;
        const std::size_t from = https ? 8 : 7;
        const std::size_t end = std::min(url.find_first_of("/?#", from), url.size());
        std::string authority = AsciiLower(url.substr(from, end - from));
        // User info, percent escapes, IPv6 brackets and non-ASCII letters need real URL parsing,
        // so those go the slower way through IndexNowPageOf below.
        const bool plain = authority.find_first_of("@%[") == std::string::npos &&
                           std::all_of(authority.begin(), authority.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (plain) {
            const std::string ownPort = https ? ":443" : ":80";
            // For https, "Blog:443" has become "blog:443" and is cut to "blog"; "blog:8443" keeps
            // its port and so names another host. The size test keeps the subtraction from
            // wrapping below zero.
            if (std::count(authority.begin(), authority.end(), ':') == 1 &&
                authority.size() > ownPort.size() &&
                authority.compare(authority.size() - ownPort.size(), ownPort.size(), ownPort) == 0)
                authority.resize(authority.size() - ownPort.size());
            return authority == host_ ? Place::Here : Place::OtherHost;
        }
        try {
            return IndexNowPageOf(url).host == host_ ? Place::Here : Place::OtherHost;
        } catch (const InputError&) {
            return Place::Unusable;
        }
    }

    void add(const PageEntry& entry, bool fromSitemap) {
        switch (placeOf(entry.url)) {
        case Place::OtherHost:
            ++sources_.otherHostPages;
            return;
        case Place::Unusable: // not an http or https address
            return;
        case Place::Here:
            break;
        }
        // The key is the exact text, so two spellings of one address make two entries. For a known
        // address emplace changes nothing and gives back the position first stored.
        const auto [at, added] = index_.emplace(entry.url, sources_.entries.size());
        if (added) {
            sources_.entries.push_back(entry);
            datedBySitemap_.push_back(fromSitemap && entry.date.isValid());
            return;
        }
        // A sitemap's lastmod outranks a feed's date; among equals the latest counts.
        PageEntry& known = sources_.entries[at->second];
        const bool sitemapDate = fromSitemap && entry.date.isValid();
        // An undated repeat brings nothing new, and a feed's date may not replace a sitemap's,
        // even when it is later.
        if (!entry.date.isValid() || (datedBySitemap_[at->second] && !sitemapDate))
            return;
        // The first sitemap date wins over what was there, even if it is earlier. As sitemaps are
        // read before feeds, this is reached when an earlier sitemap listed the page without a
        // date.
        if (sitemapDate && !datedBySitemap_[at->second]) {
            known.date = entry.date;
            datedBySitemap_[at->second] = true;
        } else if (!known.date.isValid() || entry.date > known.date) {
            known.date = entry.date;
        }
    }

    // A reference, so the transport must outlive the reader.
    const HttpTransport& transport_;
    std::string host_;
    std::string root_;
    BlogSources sources_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<bool> datedBySitemap_;
};

} // namespace

BlogSources ReadBlogSources(const HttpTransport& transport, const std::string& blogAddress,
                            const std::vector<std::string>& feeds, const std::string& sitemapUrl) {
    BlogReader reader(transport, blogAddress);
    if (!sitemapUrl.empty())
        reader.readGiven(sitemapUrl);
    else
        reader.readFound();
    for (const std::string& feed : feeds)
        reader.readFeed(feed);
    return reader.take();
}

std::vector<std::string> FeedsListing(const BlogSources& sources,
                                      const std::vector<std::string>& pages) {
    const std::set<std::string> changed(pages.begin(), pages.end());
    std::vector<std::string> feeds;
    // Both sizes bound the loop, so a BlogSources filled elsewhere with uneven lists is not read
    // past its end.
    for (std::size_t i = 0; i < sources.feeds.size() && i < sources.feedPages.size(); ++i) {
        const auto& listed = sources.feedPages[i];
        if (std::any_of(listed.begin(), listed.end(),
                        [&changed](const std::string& url) { return changed.count(url) > 0; }))
            feeds.push_back(sources.feeds[i]);
    }
    return feeds;
}
