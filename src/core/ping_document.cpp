// SPDX-License-Identifier: MIT
#include "core/ping_document.h"

namespace {

// Builds the ping request as a list of lines, with EscapeXmlText applied to the blog's name and
// URL so that neither can break the markup. Escaping goes byte by byte in one pass: UTF-8
// characters pass unchanged, and the "&" of an added entity is not escaped again.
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

} // namespace

std::vector<std::string> PingDocumentLines(const std::string& blogName,
                                           const std::string& blogUrl) {
    return {"<?xml version=\"1.0\"?>",
            "<methodCall>",
            "<methodName>weblogUpdates.ping</methodName>",
            "<params>",
            "<param>",
            "<value>" + EscapeXmlText(blogName) + "</value>",
            "</param>",
            "<param>",
            "<value>" + EscapeXmlText(blogUrl) + "</value>",
            "</param>",
            "</params>",
            "</methodCall>"};
}
