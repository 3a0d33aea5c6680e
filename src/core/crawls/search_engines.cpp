// SPDX-License-Identifier: MIT
// The engines' table. Each domain is the one the engine's own help on verifying its crawler
// names; a domain anyone can rent names under (a cloud's) is never one of them.
#include "core/crawls/search_engines.h"

#include "core/text/ascii_case.h"

#include <array>
#include <cstring>

// Finds the engine a user agent claims to be and the engine whose domain a DNS name lies under,
// both from one table built on first use. The token index is built from that table and holds
// pointers into its strings and entries, so the table must stay unchanged for as long as the
// program runs. The two lookups do not consult each other, but both return pointers to the same
// entries, so their answers can be compared as pointers.
const std::vector<SearchEngine>& SearchEngines() {
    static const std::vector<SearchEngine> engines = {
        {"Google",
         {"googlebot.com", "google.com"},
         {"Googlebot", "Google-InspectionTool", "GoogleOther", "Storebot-Google", "AdsBot-Google",
          "Mediapartners-Google", "FeedFetcher-Google"}},
        {"Bing", {"search.msn.com"}, {"bingbot", "BingPreview", "adidxbot", "MicrosoftPreview"}},
        {"Yandex",
         {"yandex.ru", "yandex.net", "yandex.com"},
         {"YandexBot", "YandexMobileBot", "YandexImages", "YandexVideo", "YandexNews",
          "YandexAccessibilityBot", "YandexRenderResourcesBot"}},
        {"Apple", {"applebot.apple.com"}, {"Applebot"}},
        {"Seznam", {"seznam.cz"}, {"SeznamBot"}},
        {"Naver", {"naver.com"}, {"Yeti/"}},
    };
    return engines;
}

namespace {

struct Token {
    const char* text;
    std::size_t size;
    const SearchEngine* engine;
};

// The tokens by their first byte, so that a user agent is walked once.
struct TokenIndex {
    std::array<std::vector<Token>, 256> byFirst;
    TokenIndex() {
        // Each token must hold at least one character, since its first byte picks the slot.
        for (const SearchEngine& engine : SearchEngines())
            for (const std::string& token : engine.userAgentTokens)
                byFirst[static_cast<unsigned char>(token[0])].push_back(
                    {token.c_str(), token.size(), &engine});
    }
};

const TokenIndex& Index() {
    static const TokenIndex index;
    return index;
}

} // namespace

const SearchEngine* EngineClaimedBy(std::string_view userAgent) {
    const TokenIndex& index = Index();
    const char* data = userAgent.data();
    const std::size_t size = userAgent.size();
    // The leftmost token in the user agent decides, whatever the table's order: with "bingbot"
    // ahead of "Googlebot" the answer is Bing.
    for (std::size_t i = 0; i < size; ++i) {
        const std::vector<Token>& tokens = index.byFirst[static_cast<unsigned char>(data[i])];
        for (const Token& token : tokens)
            if (token.size <= size - i && std::memcmp(data + i, token.text, token.size) == 0)
                return token.engine;
    }
    return nullptr;
}

bool NameUnderDomain(std::string_view name, std::string_view domain) {
    // One final dot is dropped, from the name only; a second one would stay and make the match
    // fail.
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (domain.empty() || name.size() < domain.size())
        return false;
    const std::string_view tail = name.substr(name.size() - domain.size());
    if (!EqualNoCase(tail, domain))
        return false;
    // For "evilgooglebot.com" the tail matches, but the character at 17 - 13 - 1 = 3 is "l", not a
    // dot, so the name is refused.
    return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

const SearchEngine* EngineOfName(std::string_view name) {
    for (const SearchEngine& engine : SearchEngines())
        for (const std::string& domain : engine.domains)
            if (NameUnderDomain(name, domain))
                return &engine;
    return nullptr;
}
