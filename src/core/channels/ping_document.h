// SPDX-License-Identifier: MIT
// The weblogUpdates.ping and weblogUpdates.extendedPing request documents.
#pragma once

#include <string>
#include <vector>

// The name of the request file, written and read back in the current directory.
inline const std::string kRequestFileName = "1.xml";

// The twelve lines of the request for the blog's name and URL, "&", "<" and ">" escaped.
std::vector<std::string> PingDocumentLines(const std::string& blogName, const std::string& blogUrl);
// The lines of weblogUpdates.extendedPing: the blog's name, its URL twice (as its home page and
// as the page that changed), and its feed's URL.
std::vector<std::string> ExtendedPingDocumentLines(const std::string& blogName,
                                                   const std::string& blogUrl,
                                                   const std::string& feedUrl);

// The method a blog's pings call: extendedPing when it is turned on and the blog's feed is
// known, the plain ping otherwise.
std::string PingMethodFor(bool extendedPing, const std::string& feedUrl);
// The lines of the request document of that method.
std::vector<std::string> RequestDocumentLines(const std::string& blogName,
                                              const std::string& blogUrl,
                                              const std::string& feedUrl, bool extendedPing);
