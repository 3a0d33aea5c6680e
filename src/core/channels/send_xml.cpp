// SPDX-License-Identifier: MIT
#include "core/channels/send_xml.h"

#include "core/text/prepare_URL_unit.h"
#include "core/text/text_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Turns text into what goes over the wire and back: completes addresses, encodes form values,
// posts XML and trims the answer. PostXmlFile reads a file, rebuilds its lines and hands the text
// to PostXmlDocument, which sends it through the caller's transport. The functions share no state
// and need no order of calls, and a transport's exception passes through to the caller.
std::string CompleteScheme(const std::string& address) {
    if (address.empty())
        return {};
    const auto h = FindOccurrences(address, "http://").count;
    const auto s = FindOccurrences(address, "https://").count;
    if (s == 0 && h == 0)
        return "http://" + address;
    if ((s == 0 && h == 1) || s == 1)
        return address;
    return {};
}

std::string FormEncode(const std::string& value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // Bytes from 0x80 up may be negative as char and would index kHex out of range; unsigned,
        // each half is 0 to 15. A slash, 0x2F, gives 2 and F, so "a b/c" becomes "a+b%2Fc".
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break;
        if (c == '*' || c == '-' || c == '.' || (c >= '@' && c <= 'Z') || c == '_' ||
            (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string TrimAnswer(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Compared as unsigned, or the bytes of UTF-8 letters could count as below a space and be cut.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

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

void WaitPumping(int ms) {
    QElapsedTimer clock;
    clock.start();
    // The events are handled at least once, even for 0 ms. Their handlers run inside this call, so
    // the caller's state may have changed when it returns.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    } while (clock.elapsed() < ms);
}
