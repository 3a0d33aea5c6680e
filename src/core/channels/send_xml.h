// SPDX-License-Identifier: MIT
// The XML-RPC POST of the request document or of the request file.
#pragma once

#include "core/http.h"
// The scheme completion, form encoding and trimming of an address come with it, for the
// callers that build a ping's address.
#include "core/text/address.h"

#include <string>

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
