// SPDX-License-Identifier: MIT
// Takes a screenshot of each tab of the window for the documentation: the built-in lists as a
// user sees them, a page answered by a loopback server in the browser view (nothing goes to the
// real services), a few results lines, a History tab over a store of a month's pings with its
// chart of each target's days, and a Pages tab over the pages of one blog as looking at them
// left them, with the engines' fetches an access log showed and their chart.
// Usage: quillcast_screenshots OUTPUT_DIR
#include "browser/browser_view.h"
#include "core/run/announce_timer.h"
#include "core/settings/user_settings.h"
#include "loopback_peer.h"
#include "platform/sqlite_ping_store.h"
#include "window/Unit1.h"
#include "window/skin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include <memory>

namespace {

// Runs the event loop in slices of up to 20 ms until the deadline passes. A plain sleep would
// block this thread, so painting, timers and network replies handled on it would not advance
// before the next grab. The last slice can run slightly past ms.
void Wait(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The hourly timer as a user who turned it on sees it: it ran 40 minutes ago and runs again in 20.
class ShownTimer : public AnnounceTimer {
public:
    explicit ShownTimer(const QDateTime& lastRun) : lastRun_(lastRun) {}
    void askState(QObject* context, StateAnswered answered) override {
        QTimer::singleShot(0, context, [this, answered] {
            AnnounceTimerState state;
            state.available = true;
            state.enabled = true;
            state.lastRun = lastRun_;
            state.nextRun = lastRun_.addSecs(3600);
            answered(state);
        });
    }
    void setEnabled(bool, QObject* context, Done done) override {
        QTimer::singleShot(0, context, [done] { done({}); });
    }

private:
    QDateTime lastRun_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir out(
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs")).absolutePath());
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    LoopbackPeer peer;

    // A month of pings: most targets answer, one stopped answering, one asks to be left alone,
    // one refuses now and then.
    SqlitePingStore store(QDir(work.path()).filePath(QStringLiteral("quillcast.db")));
    store.open(QDateTime::currentDateTimeUtc());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const char* const targets[] = {
        "rpc.pingomatic.com/RPC2", "blog.goo.ne.jp/XMLRPC", "api.moreover.com/RPC2",
        "www.blogpeople.net/ping", "ping.blo.gs/",          "rpc.twingly.com/"};
    for (int day = 29; day >= 0; --day) {
        for (const char* target : targets) {
            StoredPing ping;
            ping.time = now.addDays(-day).addSecs(-3600);
            ping.blog = "www.example.com";
            ping.target = target;
            ping.channel = "xmlrpc";
            ping.source = day % 2 ? "command" : "window";
            const std::string name = target;
            ping.accepted = name.rfind("rpc.", 0) == 0 || name.rfind("api.", 0) == 0;
            if (name.rfind("rpc.twingly", 0) == 0 && day % 4 == 1) {
                ping.accepted = false;
                ping.reason = "HTTP 502";
                ping.status = 502;
                store.record(ping);
                ping.time = ping.time.addSecs(600);
                ping.accepted = day > 20;
            }
            if (name.rfind("blog.goo", 0) == 0) {
                ping.answered = false;
                ping.reason = "Could not reach http://blog.goo.ne.jp/XMLRPC: no answer within 10 s";
            } else if (name.rfind("www.blogpeople", 0) == 0) {
                ping.reason = "flerror: No URL to ping";
                ping.status = 200;
            } else if (name.rfind("ping.blo.gs", 0) == 0) {
                ping.reason = "HTTP 429";
                ping.status = 429;
                ping.slowDown = true;
                ping.quietUntil = now.addSecs(3 * 3600);
            }
            store.record(ping);
        }
    }

    // The pages of the blog: announced, waiting, left out for what they said, removed.
    const std::string blog = "www.example.com";
    const auto url = [](const char* path) {
        return "https://www.example.com/" + std::string(path);
    };
    std::vector<KnownPage> pages = {
        {url("2026/12/winter-notes/"), now.addDays(-1), false, {}},
        {url("2026/12/a-new-recipe/"), now.addSecs(-7200), false, {}},
        {url("2026/11/autumn-walks/"), now.addDays(-20), false, {}},
        {url("2026/12/draft-of-the-year/"),
         now.addSecs(-5400),
         false,
         {},
         "noindex",
         "its robots meta tag says \"noindex, follow\""},
        {url("tag/winter/"),
         now.addDays(-1),
         false,
         {},
         "canonical elsewhere",
         "its canonical address is https://www.example.com/2026/12/winter-notes/"},
        {url("2026/12/tomorrow/"),
         now.addSecs(-600),
         true,
         {},
         "not live yet",
         "it answered HTTP 404"},
        {url("2026/12/photos/"), now.addSecs(-1800), true, {}, {}, "it answered HTTP 503"},
        {url("2025/03/old-announcement/"),
         now.addDays(-300),
         false,
         {},
         "removed",
         "it answered HTTP 410"},
        {url("about/"),
         now.addDays(-90),
         false,
         {},
         "unlisted",
         "no source lists it, but it still answers"}};
    store.writePages(blog, pages, {url("sitemap.xml")});
    store.markAccepted(blog, {url("2026/12/winter-notes/"), url("2026/12/a-new-recipe/")},
                       "indexnow", now.addSecs(-3500));
    store.markAccepted(blog, {url("2026/12/winter-notes/"), url("2026/12/a-new-recipe/")}, "xmlrpc",
                       now.addSecs(-3540));
    store.markAccepted(blog, {url("2026/11/autumn-walks/")}, "indexnow", now.addDays(-19));
    store.markAccepted(blog, {url("2025/03/old-announcement/")}, "indexnow", now.addDays(-2));
    // A month of posts, each announced, and the engines' verified fetches of them as the
    // blog's access log showed them; a Googlebot from an address that is not Google's too.
    std::vector<CrawlFetch> fetches;
    const auto fetched = [&](const std::string& path, const char* engine, const QDateTime& when) {
        fetches.push_back({engine, ClaimVerdict::Verified, "www.example.com", path, "192.0.2.1",
                           when.toMSecsSinceEpoch(), 200});
    };
    fetched("/2026/12/winter-notes/", "Google", now.addSecs(-3500 + 1500));
    fetched("/2026/12/winter-notes/", "Bing", now.addSecs(-3500 + 2400));
    fetched("/2026/11/autumn-walks/", "Google", now.addDays(-19).addSecs(5 * 3600));
    fetched("/2026/11/autumn-walks/", "Bing", now.addDays(-17));
    fetched("/2026/11/autumn-walks/", "Yandex", now.addDays(-15));
    std::vector<KnownPage> posts;
    for (int n = 1; n <= 12; ++n) {
        const std::string path = "2026/11/notes-" + std::to_string(n) + "/";
        const QDateTime announced = now.addDays(-2 * n - 1);
        posts.push_back({url(path.c_str()), announced, false, {}});
        store.writePages(blog, {posts.back()}, {url("sitemap.xml")});
        store.markAccepted(blog, {url(path.c_str())}, "indexnow", announced);
        fetched("/" + path, "Google", announced.addSecs(600 + n * n * 900));
        if (n % 3 != 0)
            fetched("/" + path, "Bing", announced.addSecs(3 * 3600 + n * 4 * 3600));
        if (n % 4 == 0)
            fetched("/" + path, "Yandex", announced.addSecs(2 * 86400 + n * 3600));
    }
    fetches.push_back({"Google", ClaimVerdict::NotVerified, "www.example.com", "/", "203.0.113.50",
                       now.addDays(-3).toMSecsSinceEpoch(), 200});
    store.keepLogReading("/var/log/nginx/access.log", {}, fetches, now.toMSecsSinceEpoch());

    // The timer's last run: the blog's new pages announced, one refusal.
    const QDateTime lastRun = now.addSecs(-40 * 60);
    for (const char* target : {"rpc.pingomatic.com/RPC2", "api.indexnow.org", "ping.blo.gs/"}) {
        StoredPing ping;
        ping.time = lastRun.addSecs(20);
        ping.blog = "www.example.com";
        ping.target = target;
        ping.channel = std::string(target).rfind("api.", 0) == 0 ? "indexnow" : "xmlrpc";
        ping.source = "timer";
        ping.accepted = std::string(target).rfind("ping.", 0) != 0;
        if (!ping.accepted)
            ping.reason = "HTTP 503";
        store.record(ping);
    }
    SettingsStore settings(QDir(work.path()).filePath(QStringLiteral("config")));
    settings.saveBlogList({QStringLiteral("www.example.com https://www.example.com/feed.xml")});
    ShownTimer timer(lastRun);

    auto* browser = new BrowserView;
    TForm1Adapters adapters;
    adapters.settings = &settings;
    adapters.announceTimer = &timer;
    adapters.store = &store;
    adapters.storeToRead = [path = QDir(work.path()).filePath(QStringLiteral("quillcast.db"))] {
        return std::make_unique<SqlitePingStore>(path);
    };
    adapters.navigator = browser;
    adapters.browserWidget = browser;
    TForm1 form(std::move(adapters));
    ApplySkin(app, form);
    // As an installed Quillcast shows it.
    form.setHelpPageUrl(
        QUrl::fromLocalFile(QStringLiteral("/usr/share/quillcast/help/index.html")));
    form.show();
    Wait(300);

    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("sPageControl1"));
    const QStringList names{"xml-mode",     "simple-mode", "results", "about",
                            "settings-tab", "history",     "pages"};
    form.AppendResult(QStringLiteral("www.example.com"), {true, {}},
                      QStringLiteral("rpc.pingomatic.com/RPC2"));
    form.AppendResult(
        QStringLiteral("www.example.com"),
        {false, "Could not reach http://blog.goo.ne.jp/XMLRPC: no answer within 10 s"},
        QStringLiteral("blog.goo.ne.jp/XMLRPC"));
    form.AppendResult(QStringLiteral("www.example.com"), {false, "flerror: No URL to ping"},
                      QStringLiteral("www.blogpeople.net/ping"));
    form.AppendResult(QStringLiteral("www.example.com"), {true, {}},
                      QStringLiteral("api.moreover.com/RPC2"));
    form.AppendResult(QStringLiteral("www.example.com"), {false, "HTTP 404"},
                      QStringLiteral("http://www.weblogalot.com"));
    for (int i = 0; i < tabs->count() && i < names.size(); ++i) {
        tabs->setCurrentIndex(i);
        if (i == 1) {
            browser->navigate(
                {"http://" + peer.entry("/ping?url=http%3A%2F%2Fwww.example.com"), "", ""},
                [](const PingVerdict&) {});
            Wait(3000);
        } else {
            Wait(300);
        }
        form.grab().save(out.filePath(names[i] + QStringLiteral(".png")));
    }
    // The two charts, in a window tall enough to show them beside their tables.
    form.resize(std::max(form.width(), 1300), std::max(form.height(), 900));
    for (const auto& [index, name] : {std::pair{5, "history-chart"}, std::pair{6, "pages-chart"}}) {
        tabs->setCurrentIndex(index);
        Wait(500);
        form.grab().save(out.filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    return 0;
}
