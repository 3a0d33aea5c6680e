// SPDX-License-Identifier: MIT
// Scheme completion, query-string encoding, the XML-RPC POST of the request file, and the
// wait that keeps the window responsive.
#pragma once

#include "core/http.h"

#include <string>

// The address with "http://" in front when it has no scheme; empty text for an empty address
// or one holding a scheme more than once.
std::string CompleteScheme(const std::string& address);
// The value encoded for a query string or a form body.
std::string FormEncode(const std::string& value);
// The text without leading and trailing characters whose code is at most a space.
std::string TrimAnswer(const std::string& text);

struct XmlRpcAnswer {
    long status = 0;             // the HTTP status of the answer
    std::string text;            // its body, trimmed
    std::string retryAfter = {}; // the answer's Retry-After header, if it sent one
    std::string finalUrl = {};   // the address that answered, after any redirects
};

// POSTs the lines of the file, each followed by CR LF, to the endpoint address and returns the
// trimmed answer, whatever its status. Throws FileError or TransportError.
XmlRpcAnswer PostXmlFile(const std::string& fileName, const std::string& address,
                         const HttpTransport& transport);
// POSTs the document as it is.
XmlRpcAnswer PostXmlDocument(const std::string& document, const std::string& address,
                             const HttpTransport& transport);

// Waits at least ms milliseconds while the application keeps handling its events.
void WaitPumping(int ms);
