// SPDX-License-Identifier: MIT
// The robots.txt reader on arbitrary bytes: no crash, and each sitemap it names is one
// non-empty address without a comment or the white space around it.
#include "core/sources/robots.h"

#include <cctype>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string robots(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> sitemaps = RobotsSitemaps(robots);
    if (sitemaps.size() > size / 9 + 1) // "sitemap:X" at the least, one per line
        std::abort();
    for (const std::string& url : sitemaps) {
        if (url.empty() || url.find_first_of("#\r\n") != std::string::npos)
            std::abort();
        if (std::isspace(static_cast<unsigned char>(url.front())) ||
            std::isspace(static_cast<unsigned char>(url.back())))
            std::abort();
    }
    return 0;
}
