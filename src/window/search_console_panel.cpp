// SPDX-License-Identifier: MIT
#include "window/search_console_panel.h"

#include "core/channels/sitemap_reports.h"
#include "core/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Asks Search Console about the selected blog's sitemaps on a background task and shows the reply
// as a heading and a text. ask() makes its checks first and throws from the click, then gives the
// work its own copy of the query. The work touches no widget: success and failure both come back
// as this pair, which the finishing callback puts on the panel. stop() cancels the task, and the
// callback then drops the answer.
struct Answer {
    QString heading;
    QString text;
};

QString ReportText(const BlogSitemapReports& reports) {
    QStringList lines;
    for (const SitemapReport& report : reports.sitemaps) {
        lines << QString::fromStdString(report.sitemap);
        // A sitemap without a status shows its error in place of the status lines, and the report
        // goes on with the next sitemap.
        if (!report.status) {
            lines << QStringLiteral("  ") + QString::fromStdString(WithFullStop(report.error));
            continue;
        }
        for (const std::string& line : SitemapStatusLines(*report.status))
            lines << QStringLiteral("  ") + QString::fromStdString(line);
    }
    return lines.join(u'\n');
}

} // namespace

// transport_ is declared before sourceTransport_ and so is set first, which lets an empty
// sourceTransport fall back to a copy of it. The task's busy callback uses askButton and heading,
// so both have to exist before the first task_.run().
SearchConsolePanel::SearchConsolePanel(HttpTransport transport, HttpTransport sourceTransport,
                                       Source source, QWidget* parent)
    : QWidget(parent), transport_(std::move(transport)),
      sourceTransport_(sourceTransport ? std::move(sourceTransport) : transport_),
      source_(std::move(source)), task_(this, [this](bool busy) {
          askButton->setEnabled(!busy);
          if (busy)
              heading->setText(QStringLiteral("Asking Search Console…"));
      }) {
    setObjectName(QStringLiteral("searchConsolePanel"));
    askButton = new QPushButton(QStringLiteral("Ask Search Console"), this);
    askButton->setObjectName(QStringLiteral("askSearchConsole"));
    heading = new QLabel(QStringLiteral("What Google last read of the selected blog's sitemaps: "
                                        "set the key file in the Settings tab, then ask."),
                         this);
    heading->setObjectName(QStringLiteral("searchConsoleHeading"));
    heading->setWordWrap(true);
    report = new QPlainTextEdit(this);
    report->setObjectName(QStringLiteral("searchConsoleReport"));
    report->setAccessibleName(QStringLiteral("What Search Console last read"));
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A few sitemaps' status without taking the room of the pages above.
    report->setMaximumHeight(report->fontMetrics().lineSpacing() * 9);
    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1);
    top->addWidget(askButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(report);
}

SearchConsolePanel::~SearchConsolePanel() {
    stop();
}

void SearchConsolePanel::stop() {
    task_.cancel();
}

void SearchConsolePanel::ask() {
    // A second question is ignored while one is in progress.
    if (task_.running())
        return;
    const QString blog = source_.blogAddress();
    if (blog.isEmpty())
        throw InputError("Select a blog first: Search Console is asked about the selected blog");
    const ChannelSettings channels = source_.channels();
    if (channels.searchConsoleKey.empty())
        throw InputError("Set the Google Search Console key file in the Settings tab first");
    SitemapQuery query;
    query.blogAddress = blog.toStdString();
    query.form = PropertyFormNamed(channels.searchConsolePropertyForm);
    query.apiBase = SearchConsoleApiBase(channels.searchConsoleApi);
    query.transport = transport_;
    query.siteTransport = sourceTransport_;
    // Cleared only after both checks have passed, so a refused click leaves the last report
    // standing.
    report->clear();
    task_.run(
        [query, keyFile = channels.searchConsoleKey,
         blog](const std::atomic_bool* cancelled) mutable -> Answer {
            // The cancel flag is handed over only when the work runs, so the copied query gets it
            // here, which is why the lambda is mutable. The transports are wrapped before the
            // token is made, so that the token's requests can be cancelled as well.
            query.cancelled = cancelled;
            query.transport = Cancellable(query.transport, cancelled);
            query.siteTransport = Cancellable(query.siteTransport, cancelled);
            try {
                SearchConsoleToken token(LoadServiceAccountKey(keyFile), query.transport);
                const BlogSitemapReports reports = AskSitemapReports(token, query);
                // Both values go into one arg() call. Chained calls would search the blog address
                // for markers too, and an address holding "%1F" could have its "%1" replaced.
                return {QStringLiteral("What Google last read of the sitemaps of %1 (property %2):")
                            .arg(blog, QString::fromStdString(reports.property)),
                        ReportText(reports)};
            } catch (const std::exception& error) {
                // A failure is told in the heading, with an empty text, so the report below stays
                // blank.
                return {QStringLiteral("Search Console could not be asked about %1: %2")
                            .arg(blog, QString::fromStdString(WithFullStop(error.what()))),
                        {}};
            }
        },
        [this](const Answer& answer) {
            if (task_.cancelled())
                return;
            heading->setText(answer.heading);
            report->setPlainText(answer.text);
        });
}
