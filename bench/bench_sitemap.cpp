// SPDX-License-Identifier: MIT
// A blog's biggest sitemap, 50,000 addresses with their lastmod, read and compared with a store
// that knows every page: the time beside `xmllint --stream --noout` over the same file (run by
// bench/run_bench.py), and the peak memory beside the file's size.
// Usage: bench_sitemap make FILE | time FILE | memory FILE   (one figure per process: the peak
// is the process's own)
#include "core/sources/page_changes.h"
#include "core/sources/sitemap.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/resource.h>

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 6, 10), QTime(12, 0), Qt::UTC);

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

std::string ReadAll(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Addresses as a blog writes them: a dated path, a slug, a lastmod with its zone.
void Make(const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
               "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n",
               out);
    for (int i = 0; i < 50000; ++i)
        std::fprintf(out,
                     "  <url>\n    <loc>https://www.myblog.example/2024/%02d/"
                     "a-post-about-something-%d/</loc>\n    <lastmod>2024-%02d-%02dT%02d:%02d:00+"
                     "02:00</lastmod>\n  </url>\n",
                     i % 12 + 1, i, i % 12 + 1, i % 28 + 1, i % 24, i % 60);
    std::fputs("</urlset>\n", out);
    std::fclose(out);
}

std::vector<KnownPage> KnowingAll(const std::vector<PageEntry>& entries) {
    std::vector<KnownPage> known;
    known.reserve(entries.size());
    for (const auto& entry : entries)
        known.push_back({entry.url, entry.date, false, kNow.addDays(-1)});
    return known;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    const char* mode = argv[1];
    if (std::strcmp(mode, "make") == 0) {
        Make(argv[2]);
        return 0;
    }
    if (std::strcmp(mode, "time") == 0) {
        const std::string bytes = ReadAll(argv[2]);
        const std::vector<KnownPage> known = KnowingAll(ReadSitemap(bytes, "s").entries);
        std::vector<double> runs;
        for (int run = 0; run < 9; ++run) {
            QElapsedTimer timer;
            timer.start();
            const std::string fresh = ReadAll(argv[2]);
            const SitemapFile file = ReadSitemap(fresh, "s");
            const PageChanges changes = ComparePages(file.entries, known, kNow);
            runs.push_back(timer.nsecsElapsed() / 1e6);
            if (!changes.pages.empty() || file.entries.size() != 50000)
                return 1;
        }
        std::sort(runs.begin(), runs.end());
        std::printf("%.2f\n", runs[runs.size() / 2]);
        return 0;
    }
    // memory: the store's pages held first, as the command would, then the file read.
    const std::vector<KnownPage> known = KnowingAll(ReadSitemap(ReadAll(argv[2]), "s").entries);
    const long before = ResidentKiB();
    const std::string bytes = ReadAll(argv[2]);
    const SitemapFile file = ReadSitemap(bytes, "s");
    const PageChanges changes = ComparePages(file.entries, known, kNow);
    std::printf("%ld %ld %zu %zu\n", PeakKiB(), PeakKiB() - before, bytes.size(),
                changes.pages.size());
    return 0;
}
