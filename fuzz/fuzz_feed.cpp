// SPDX-License-Identifier: MIT
// The feed reader on arbitrary bytes: no crash, the caps hold, and a refusal always says why.
#include "core/sources/feed_entries.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const FeedFile file = ReadFeed(bytes, "http://b.example/feed/");
        if (file.entries.size() > kSourceMaxEntries)
            std::abort();
        for (const PageEntry& entry : file.entries) {
            if (entry.url.empty())
                std::abort();
        }
    } catch (const SourceError& error) {
        if (std::string(error.what()).empty())
            std::abort();
    }
    return 0;
}
