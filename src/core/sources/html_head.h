// SPDX-License-Identifier: MIT
// The tags of an HTML page's head as a reader of links and robots rules needs them: named
// tags with their attributes, comments passed over, a few entities decoded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

using TagAttributes = std::map<std::string, std::string>; // names in lower case

// Calls visit(name, attributes) for each tag of the page named in `names` (lower case, without
// the "<"), in document order, until visit returns false. Tags inside comments are left out,
// and so is a tag the page never closes.
void ForEachTag(const std::string& html, const std::vector<std::string>& names,
                const std::function<bool(const std::string&, const TagAttributes&)>& visit);

// The part of the page before its head ends (</head> or <body), in any case.
std::string HeadOf(const std::string& html);

// The tokens of a space or comma separated attribute value ("noindex, follow"), lower case.
std::vector<std::string> ValueTokens(const std::string& value);
