// SPDX-License-Identifier: MIT
// What Google last read of a blog's sitemaps: sitemaps.get for each sitemap the blog has, as
// lines for people. The `sitemaps` command and the window's panel both show these.
#pragma once

#include "core/channels/search_console_channel.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

struct SitemapReport {
    std::string sitemap;
    std::optional<SitemapStatus> status; // none: error says why
    std::string error;
};

struct BlogSitemapReports {
    std::string property;
    std::vector<SitemapReport> sitemaps;
};

// Where to ask and how.
struct SitemapQuery {
    std::string blogAddress;
    std::string property; // empty: the blog's, in the given form
    PropertyForm form = PropertyForm::UrlPrefix;
    std::string sitemap;         // empty: the blog's own, found as the changed pages are
    std::string apiBase;         // SearchConsoleApiBase
    HttpTransport transport;     // the API and the token
    HttpTransport siteTransport; // robots.txt and sitemaps
    const std::atomic_bool* cancelled = nullptr;
};

// Finds the blog's sitemaps and asks sitemaps.get for each. A sitemap without a status keeps
// its sentence and the others are still asked. Throws QuillcastError when the property or the
// sitemaps cannot be found, and Cancelled when asked to stop.
BlogSitemapReports AskSitemapReports(SearchConsoleToken& token, const SitemapQuery& query);

// "yyyy-MM-dd HH:mm" in local time, or "never".
std::string ReportTime(const QDateTime& time);
// The status in lines: last submitted, last downloaded, pending, warnings, errors, and each
// content type's counts.
std::vector<std::string> SitemapStatusLines(const SitemapStatus& status);
