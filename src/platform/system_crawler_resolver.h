// SPDX-License-Identifier: MIT
// The system's resolver (getnameinfo, getaddrinfo: /etc/hosts, DNS, whatever nsswitch says) for
// telling crawlers from impostors: lookups side by side, each with a time limit.
#pragma once

#include "core/crawls/crawler_verification.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Addresses and names from a file of lines "ADDRESS NAME [NAME...]" (as /etc/hosts writes
// them; # begins a comment): an address's reverse names are the names of its lines, a name's
// forward addresses the addresses of the lines that name it. Anything not in the file is
// answered as having no name or address. Throws FileError when the file cannot be read.
class NamesFileResolver : public CrawlerResolver {
public:
    explicit NamesFileResolver(const std::string& path);
    std::vector<NameLookup> reverse(const std::vector<std::string>& addresses) override;
    std::vector<NameLookup> forward(const std::vector<std::string>& names) override;

private:
    std::map<std::string, std::vector<std::string>> names_;     // by address
    std::map<std::string, std::vector<std::string>> addresses_; // by lower-case name
};

// The environment variable that names a file for NamesFileResolver.
inline constexpr const char* kCrawlerNamesVariable = "QUILLCAST_CRAWLER_NAMES";

// The resolver the commands verify crawlers with: the system's, or NamesFileResolver when the
// environment names a file in kCrawlerNamesVariable (the tests' stand-in for DNS). Its verdicts
// then stand for this run only (keptVerdicts false), and notice says so in a sentence for
// standard error. Throws FileError when the file named cannot be read.
CrawlerCheck CrawlerResolverForCommands();
