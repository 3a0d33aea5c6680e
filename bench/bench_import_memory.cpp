// SPDX-License-Identifier: MIT
// Peak memory of reading and sorting a blog list, per MB of file, for three kinds of list.
// Usage: bench_import_memory normal|empty|long   (one kind per process: the peak is the
// process's own)
#include "core/text/blog_list.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* kind = argc > 1 ? argv[1] : "normal";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blogs.txt"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk;
        if (std::strcmp(kind, "empty") == 0)
            chunk = QByteArray(1 << 20, '\n');
        else if (std::strcmp(kind, "long") == 0)
            chunk = QByteArray(1 << 20, 'x');
        else
            chunk = QByteArray("www.Some-Blog-Name.example/diary\r\n").repeated(30840);
        // About 50 MB; 9 MB of empty lines, under the cap of 10,000,000 lines.
        const int megabytes = std::strcmp(kind, "empty") == 0 ? 9 : 50;
        for (int i = 0; i < megabytes; ++i)
            file.write(chunk);
    }
    const double megabytes = static_cast<double>(QFile(path).size()) / 1e6;
    const long before = PeakKiB();
    BlogList list = LoadBlogList(path.toStdString());
    SortBlogList(list.entries);
    const double peakMB = static_cast<double>(PeakKiB() - before) * 1024 / 1e6;
    std::printf("Import of a %.0f MB list of %s: %lld entries, peak %.0f MB more, "
                "%.1f MB per MB of file, %.0f bytes per entry\n",
                megabytes,
                std::strcmp(kind, "long") == 0
                    ? "one long line"
                    : (std::strcmp(kind, "empty") == 0 ? "empty lines" : "address lines"),
                static_cast<long long>(list.entries.size()), peakMB, peakMB / megabytes,
                list.entries.isEmpty() ? 0.0 : peakMB * 1e6 / list.entries.size());
    return 0;
}
