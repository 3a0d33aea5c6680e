// SPDX-License-Identifier: MIT
#include "core/sources/robots.h"

#include "core/text/ascii_case.h"
#include "core/text/text_file.h"

#include <QString>

// Reads robots.txt line by line, cutting each at its first '#' before the prefix test, so a
// commented-out entry is passed over. The 8 is the length of "sitemap:".
std::vector<std::string> RobotsSitemaps(const std::string& robots) {
    std::vector<std::string> sitemaps;
    for (std::string line : SplitLines(robots)) {
        line = line.substr(0, line.find('#'));
        line = QString::fromStdString(line).trimmed().toStdString();
        if (!StartsWithNoCase(line, "sitemap:"))
            continue;
        const std::string url = QString::fromStdString(line.substr(8)).trimmed().toStdString();
        if (!url.empty())
            sitemaps.push_back(url);
    }
    return sitemaps;
}
