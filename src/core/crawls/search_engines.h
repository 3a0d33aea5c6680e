// SPDX-License-Identifier: MIT
// The search engines whose crawlers can be told from impostors: the names their user agents
// carry and the domains their addresses' reverse DNS names end in, as each engine documents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SearchEngine {
    std::string name;                         // "Google", "Bing", ...
    std::vector<std::string> domains;         // reverse DNS names end in one of these
    std::vector<std::string> userAgentTokens; // a user agent holding one claims the engine
};

// Google, Bing, Yandex, Apple, Seznam and Naver.
const std::vector<SearchEngine>& SearchEngines();

// The engine the user agent claims to be (its tokens are matched case-sensitively, as the
// engines write them), or nullptr.
const SearchEngine* EngineClaimedBy(std::string_view userAgent);

// True when the DNS name is the domain or ends in "." + domain, ignoring case and a final dot:
// "crawl-66-249-66-1.googlebot.com" is under "googlebot.com", "googlebot.com.evil.example" and
// "evilgooglebot.com" are not.
bool NameUnderDomain(std::string_view name, std::string_view domain);

// The engine whose domains the name is under, or nullptr.
const SearchEngine* EngineOfName(std::string_view name);
