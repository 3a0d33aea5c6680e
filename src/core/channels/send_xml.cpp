// SPDX-License-Identifier: MIT
#include "core/channels/send_xml.h"

#include "core/text/address.h"
#include "core/text/text_file.h"

// Sends an XML document to an endpoint and returns the reply with its body trimmed; the file
// variant reads the file, rejoins its lines and passes them to the document variant, so both build
// the same request.
XmlRpcAnswer PostXmlFile(const std::string& fileName, const std::string& address,
                         const HttpTransport& transport) {
    return PostXmlDocument(JoinLines(SplitLines(ReadWholeFile(fileName))), address, transport);
}

XmlRpcAnswer PostXmlDocument(const std::string& document, const std::string& address,
                             const HttpTransport& transport) {
    HttpRequest request;
    request.url = address;
    request.body = document;
    const HttpResult result = transport(request);
    return {result.status, TrimAnswer(result.body), result.retryAfter, result.finalUrl};
}
