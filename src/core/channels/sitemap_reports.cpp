// SPDX-License-Identifier: MIT
#include "core/channels/sitemap_reports.h"

#include "core/sources/blog_reading.h"

// Settles which property to ask about, finds the blog's sitemaps through the site transport, then
// asks the API for each in turn through the other one. Each sitemap gives a report holding either
// a status or an error sentence, in the order they were found. SitemapStatusLines then turns one
// such status into text, with ReportTime for its dates.
BlogSitemapReports AskSitemapReports(SearchConsoleToken& token, const SitemapQuery& query) {
    BlogSitemapReports reports;
    reports.property = query.property.empty() ? SearchConsoleProperty(query.blogAddress, query.form)
                                              : query.property;
    const auto stopped = [&query] { return query.cancelled && query.cancelled->load(); };
    const std::vector<std::string> sitemaps =
        FindBlogSitemaps(query.siteTransport, query.blogAddress, query.sitemap);
    for (const std::string& sitemap : sitemaps) {
        // Looked at before each request; stopping throws away the reports gathered so far.
        if (stopped())
            throw Cancelled();
        SitemapReport report;
        report.sitemap = sitemap;
        // The try covers one sitemap, so its failure becomes its report's error. A refused key
        // gives each sitemap the same sentence, as the token remembers the refusal.
        try {
            report.status =
                GetSitemapStatus(token, query.transport, query.apiBase, reports.property, sitemap);
        } catch (const QuillcastError& error) {
            report.error = error.what();
        }
        reports.sitemaps.push_back(std::move(report));
    }
    return reports;
}

std::string ReportTime(const QDateTime& time) {
    if (!time.isValid())
        return "never";
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

std::vector<std::string> SitemapStatusLines(const SitemapStatus& status) {
    std::vector<std::string> lines = {
        "last submitted:  " + ReportTime(status.lastSubmitted),
        "last downloaded: " + ReportTime(status.lastDownloaded),
        std::string("pending:         ") + (status.pending ? "yes" : "no"),
        "warnings:        " + std::to_string(status.warnings),
        "errors:          " + std::to_string(status.errors),
    };
    // Put in front of the finished list, so the index line comes first and only for an index.
    if (status.isIndex)
        lines.insert(lines.begin(), "a sitemap index");
    // A content with no type is shown as pages: 12 submitted and 9 indexed read "pages: 12
    // submitted, 9 indexed".
    for (const SitemapContent& content : status.contents)
        lines.push_back((content.type.empty() ? std::string("pages") : content.type) + ": " +
                        std::to_string(content.submitted) + " submitted, " +
                        std::to_string(content.indexed) + " indexed");
    return lines;
}
