// SPDX-License-Identifier: MIT
// The XML-RPC endpoint list as the user edits it: one entry per line, a host name with an
// optional path, "https://" allowed in front.
#pragma once

#include <string>
#include <vector>

// The entries of the text, empty lines left out and "http://" in front dropped, since it is
// what an entry without a scheme means. Throws InputError naming the first line that is not a
// host name (with an optional port) followed by an optional path.
std::vector<std::string> ParseEndpointList(const std::string& text);
// The address a ping to the entry goes to: the entry itself when it starts with "https://",
// otherwise "http://" followed by the entry.
std::string EndpointUrl(const std::string& entry);
// The host (and port) of an entry or of any http or https address, for messages and logs.
std::string TargetHost(const std::string& entry);
