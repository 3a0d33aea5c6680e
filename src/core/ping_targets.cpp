// SPDX-License-Identifier: MIT
#include "core/ping_targets.h"

// Supplies the built-in lists of XML-RPC endpoints and ping services. Each list is built on the
// first call and lives until the program ends, so callers may keep the reference.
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

// Some entries carry a scheme and others do not, so code that reads them has to cope with both.
const std::vector<std::string>& DefaultServices() {
    static const std::vector<std::string> services = {
        "http://ping.blo.gs",           "http://www.weblogalot.com", "www.syndic8.com/add.jsp",
        "http://feedburner.google.com", "www.icerocket.com",         "http://pingomatic.com",
        "http://api.my.yahoo.com",
    };
    return services;
}
