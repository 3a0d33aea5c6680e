// SPDX-License-Identifier: MIT
#include "core/channels/ping_targets.h"

// Holds the built-in ping targets and pairs other lists of entries with request forms. The two
// built-in lists are static locals, built on first use and returned by reference, so callers share
// one copy that lasts until the program ends. ServicesByPosition returns a new vector.
const std::vector<std::string>& DefaultEndpoints() {
    static const std::vector<std::string> endpoints = {
        "rpc.pingomatic.com/RPC2",
        "blog.goo.ne.jp/XMLRPC",
        "www.blogpeople.net/ping",
        "api.moreover.com/RPC2",
        "www.blogpeople.net/servlet/weblogUpdates",
        "blogsearch.google.com/ping/RPC2",
        "ping.blogs.yandex.ru/RPC2",
        "rpc.twingly.com",
        "api.my.yahoo.com/RPC2",
    };
    return endpoints;
}

const std::vector<ServiceTarget>& DefaultServices() {
    static const std::vector<ServiceTarget> services = {
        {"http://ping.blo.gs", WebFormKind::NameAndUrl},
        {"http://www.weblogalot.com", WebFormKind::Ping},
        {"www.syndic8.com/add.jsp", WebFormKind::RssBody},
        {"http://feedburner.google.com", WebFormKind::PingSubmit},
        {"www.icerocket.com", WebFormKind::PingQuery},
        {"http://pingomatic.com", WebFormKind::TitleAndSwitches},
        {"http://api.my.yahoo.com", WebFormKind::RssPing},
    };
    return services;
}

std::vector<ServiceTarget> ServicesByPosition(const std::vector<std::string>& entries) {
    std::vector<ServiceTarget> services;
    // The form depends on the index alone, not on the entry's text, so reordering the entries
    // changes which form each one gets.
    for (std::size_t i = 0; i < entries.size(); ++i)
        services.push_back({entries[i], FormAtPosition(static_cast<int>(i))});
    return services;
}
