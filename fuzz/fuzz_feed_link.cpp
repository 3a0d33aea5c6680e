// SPDX-License-Identifier: MIT
// The feed-link finder on arbitrary pages: no crash, and a link found is an encoded http or
// https address.
#include "core/sources/feeds.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string link = FindFeedLink(html, "http://b.example/blog/");
    if (link.empty())
        return 0;
    if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0)
        std::abort();
    for (const char c : link) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F)
            std::abort();
    }
    return 0;
}
