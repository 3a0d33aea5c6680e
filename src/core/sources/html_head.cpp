// SPDX-License-Identifier: MIT
#include "core/sources/html_head.h"

#include "core/text/ascii_case.h"

#include <algorithm>
#include <cctype>

namespace {

// The few entities an href carries in practice; anything else stays as written.
std::string DecodeEntities(const std::string& text) {
    // An entity must match whole, in this case and with its semicolon: "&AMP;" or "&amp" without
    // one is copied as written.
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&amp;", "&"},  {"&quot;", "\""}, {"&#39;", "'"},
        {"&apos;", "'"}, {"&lt;", "<"},    {"&gt;", ">"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += character;
                    // Stepping over the whole entity keeps this a single pass: "&amp;lt;" gives
                    // "&", then "lt;" is copied, so the result is "&lt;" and not "<".
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The attributes of the tag whose name ends at position; position ends on its ">".
TagAttributes ReadAttributes(const std::string& html, std::size_t& position) {
    TagAttributes attributes;
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (position < html.size()) {
        // A slash is skipped like a space, so the end of "<link ... />" yields no attribute.
        while (position < html.size() && (isSpace(html[position]) || html[position] == '/'))
            ++position;
        if (position >= html.size() || html[position] == '>')
            break;
        const std::size_t nameStart = position;
        while (position < html.size() && !isSpace(html[position]) && html[position] != '=' &&
               html[position] != '>' && html[position] != '/')
            ++position;
        const std::string name = AsciiLower(html.substr(nameStart, position - nameStart));
        while (position < html.size() && isSpace(html[position]))
            ++position;
        // Stays empty for an attribute written without "=", which is still recorded.
        std::string value;
        if (position < html.size() && html[position] == '=') {
            ++position;
            while (position < html.size() && isSpace(html[position]))
                ++position;
            if (position < html.size() && (html[position] == '"' || html[position] == '\'')) {
                const char quote = html[position++];
                const std::size_t end = html.find(quote, position);
                // A quote that never closes takes the rest of the page and leaves position at the
                // end, which ForEachTag reads as a tag never closed.
                value = html.substr(position, end == std::string::npos ? end : end - position);
                position = end == std::string::npos ? html.size() : end + 1;
            } else {
                const std::size_t valueStart = position;
                // A slash does not end an unquoted value, so href=/a/b is kept whole.
                while (position < html.size() && !isSpace(html[position]) && html[position] != '>')
                    ++position;
                value = html.substr(valueStart, position - valueStart);
            }
        }
        // emplace keeps the first value when a tag repeats an attribute.
        if (!name.empty())
            attributes.emplace(name, DecodeEntities(value));
    }
    return attributes;
}

bool IsSpace(char c) {
    // std::isspace is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

void ForEachTag(const std::string& html, const std::vector<std::string>& names,
                const std::function<bool(const std::string&, const TagAttributes&)>& visit) {
    // Tags are searched in the lower case copy but attributes are read from html, so values keep
    // their case. This needs both strings to have the same offsets.
    const std::string lower = AsciiLower(html);
    std::size_t position = 0;
    while ((position = lower.find('<', position)) != std::string::npos) {
        if (lower.compare(position, 4, "<!--") == 0) {
            // A tag in a comment is one the page took out.
            const std::size_t end = lower.find("-->", position + 4);
            if (end == std::string::npos)
                return;
            position = end + 3;
            continue;
        }
        // White space must follow the name, so "link" matches "<link rel" but neither "<links" nor
        // "<link>"; a tag without attributes is not visited.
        const auto name = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return lower.compare(position + 1, n.size(), n) == 0 &&
                   position + 1 + n.size() < html.size() && IsSpace(html[position + 1 + n.size()]);
        });
        if (name == names.end()) {
            ++position;
            continue;
        }
        // ReadAttributes moves position to the closing ">", so the next search starts there and a
        // "<" inside a quoted value is not taken for a tag.
        position += 1 + name->size();
        const TagAttributes attributes = ReadAttributes(html, position);
        if (position >= html.size())
            return; // a tag the page never closes
        if (!visit(*name, attributes))
            return;
    }
}

std::string HeadOf(const std::string& html) {
    const std::string lower = AsciiLower(html);
    std::size_t end = lower.find("</head>");
    // The character after "<body" is checked so that a longer name such as "<bodyguard" does not
    // end the head; text cut right after "<body" does end it.
    for (std::size_t body = lower.find("<body"); body != std::string::npos;
         body = lower.find("<body", body + 5)) {
        const char next = body + 5 < lower.size() ? lower[body + 5] : '>';
        if (next == '>' || IsSpace(next)) {
            // npos is the largest size_t, so without "</head>" the minimum is the body's position.
            end = std::min(end, body);
            break;
        }
    }
    return end == std::string::npos ? html : html.substr(0, end);
}

std::vector<std::string> ValueTokens(const std::string& value) {
    std::vector<std::string> tokens;
    std::string token;
    // The added comma flushes the last token. For "noindex, follow" the first comma pushes
    // "noindex", the space finds an empty token and pushes nothing, and the added comma pushes
    // "follow".
    for (const char c : value + ",") {
        if (c == ',' || IsSpace(c)) {
            if (!token.empty())
                tokens.push_back(AsciiLower(token));
            token.clear();
        } else {
            token += c;
        }
    }
    return tokens;
}
