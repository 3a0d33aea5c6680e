// SPDX-License-Identifier: MIT
// The channels `quillcast ping` sends on, and their names as the options and the output write
// them.
#pragma once

#include <optional>
#include <string>

enum class PingChannelKind { XmlRpc, WebForms, IndexNow, WebSub, SearchConsole };

// "xmlrpc", "webforms", "indexnow", "websub", "searchconsole".
std::string ChannelName(PingChannelKind kind);
// The channel of that name, if there is one.
std::optional<PingChannelKind> ChannelNamed(const std::string& name);
