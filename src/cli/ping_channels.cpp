// SPDX-License-Identifier: MIT
#include "cli/ping_channels.h"

namespace {

// Turns channel kinds into names and back by scanning one shared table, so a new channel needs
// only its row here for both directions.
struct Names {
    const char* name;
    PingChannelKind kind;
};
constexpr Names kChannels[] = {{"xmlrpc", PingChannelKind::XmlRpc},
                               {"webforms", PingChannelKind::WebForms},
                               {"indexnow", PingChannelKind::IndexNow},
                               {"websub", PingChannelKind::WebSub},
                               {"searchconsole", PingChannelKind::SearchConsole}};

} // namespace

std::string ChannelName(PingChannelKind kind) {
    for (const auto& channel : kChannels) {
        if (channel.kind == kind)
            return channel.name;
    }
    // Reached only by a kind without a row: the caller gets an empty name, not an error.
    return {};
}

std::optional<PingChannelKind> ChannelNamed(const std::string& name) {
    for (const auto& channel : kChannels) {
        // Compares whole text, case included: "indexnow" matches, "IndexNow" gives nullopt.
        if (name == channel.name)
            return channel.kind;
    }
    return std::nullopt;
}
