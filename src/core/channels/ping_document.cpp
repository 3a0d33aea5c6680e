// SPDX-License-Identifier: MIT
#include "core/channels/ping_document.h"

namespace {

// Builds the weblogUpdates request as a list of lines without line ends. RequestDocumentLines
// takes the method name from PingMethodFor and hands the blog's data to the builder for that
// method. Both builders go through MethodCallLines, which escapes each parameter as it wraps it.
// Nothing is kept between calls.
std::string EscapeXmlText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;"; // so that "]]>" cannot occur in the text
        else
            out += c;
    }
    return out;
}

std::vector<std::string> MethodCallLines(const std::string& method,
                                         const std::vector<std::string>& params) {
    std::vector<std::string> lines = {"<?xml version=\"1.0\"?>", "<methodCall>",
                                      "<methodName>" + method + "</methodName>", "<params>"};
    // Each parameter adds three lines to the six fixed ones, so two parameters give 12 lines and
    // four give 18. Their order carries the meaning, since the values have no names.
    for (const auto& param : params) {
        lines.push_back("<param>");
        lines.push_back("<value>" + EscapeXmlText(param) + "</value>");
        lines.push_back("</param>");
    }
    lines.push_back("</params>");
    lines.push_back("</methodCall>");
    return lines;
}

} // namespace

std::vector<std::string> PingDocumentLines(const std::string& blogName,
                                           const std::string& blogUrl) {
    return MethodCallLines("weblogUpdates.ping", {blogName, blogUrl});
}

std::vector<std::string> ExtendedPingDocumentLines(const std::string& blogName,
                                                   const std::string& blogUrl,
                                                   const std::string& feedUrl) {
    return MethodCallLines("weblogUpdates.extendedPing", {blogName, blogUrl, blogUrl, feedUrl});
}

std::string PingMethodFor(bool extendedPing, const std::string& feedUrl) {
    return extendedPing && !feedUrl.empty() ? "weblogUpdates.extendedPing" : "weblogUpdates.ping";
}

std::vector<std::string> RequestDocumentLines(const std::string& blogName,
                                              const std::string& blogUrl,
                                              const std::string& feedUrl, bool extendedPing) {
    // The literal has to match the one PingMethodFor returns; if only one of them changed, plain
    // pings would take the extended branch.
    return PingMethodFor(extendedPing, feedUrl) == "weblogUpdates.ping"
               ? PingDocumentLines(blogName, blogUrl)
               : ExtendedPingDocumentLines(blogName, blogUrl, feedUrl);
}
