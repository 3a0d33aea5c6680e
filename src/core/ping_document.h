// SPDX-License-Identifier: MIT
// The weblogUpdates.ping request document.
#pragma once

#include <string>
#include <vector>

// The name of the request file, written and read back in the current directory.
inline const std::string kRequestFileName = "1.xml";

// The twelve lines of the request for the blog's name and URL, "&", "<" and ">" escaped.
std::vector<std::string> PingDocumentLines(const std::string& blogName, const std::string& blogUrl);
