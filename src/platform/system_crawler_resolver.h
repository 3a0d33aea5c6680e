// SPDX-License-Identifier: MIT
// The system's resolver (getnameinfo, getaddrinfo: /etc/hosts, DNS, whatever nsswitch says) for
// telling crawlers from impostors: lookups side by side, each with a time limit.
#pragma once

#include "core/crawls/crawler_verification.h"

#include <chrono>

class SystemCrawlerResolver : public CrawlerResolver {
public:
    // At most parallel lookups at once; a lookup not answered within limit is given up as
    // unanswered (its thread is left to end on its own).
    explicit SystemCrawlerResolver(int parallel = 16,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));
    std::vector<NameLookup> reverse(const std::vector<std::string>& addresses) override;
    std::vector<NameLookup> forward(const std::vector<std::string>& names) override;

private:
    int parallel_;
    std::chrono::milliseconds limit_;
};
