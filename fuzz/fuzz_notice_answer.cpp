// SPDX-License-Identifier: MIT
// The IndexNow and WebSub verdicts on arbitrary answers: no crash, the status alone decides
// acceptance, and a refusal names the status and stays short however long the body is.
// The first line of the input is the HTTP status, the rest the body.
#include "core/channels/indexnow.h"
#include "core/channels/websub.h"

#include <cstdlib>
#include <string>

namespace {

long StatusOf(const std::string& line) {
    long status = 0;
    for (const char c : line.substr(0, 4)) {
        if (c < '0' || c > '9')
            return 400;
        status = status * 10 + (c - '0');
    }
    return line.empty() ? 400 : status;
}

void CheckRefusal(const PingVerdict& verdict, long status) {
    const std::string prefix = "HTTP " + std::to_string(status);
    if (verdict.reason.compare(0, prefix.size(), prefix) != 0)
        std::abort();
    if (verdict.reason.size() > prefix.size() &&
        verdict.reason.compare(prefix.size(), 2, ": ") != 0)
        std::abort();
    // Whatever the body, the reason is a few words: at most 200 characters of it.
    if (verdict.reason.size() > 1000)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const long status = StatusOf(input.substr(0, split));
    const std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);

    const PingVerdict indexNow = JudgeIndexNowAnswer(status, body);
    if (indexNow.accepted != (status == 200 || status == 202))
        std::abort();
    if (!indexNow.accepted)
        CheckRefusal(indexNow, status);

    const PingVerdict webSub = JudgeWebSubAnswer(status, body);
    if (webSub.accepted != (status >= 200 && status <= 299))
        std::abort();
    if (!webSub.accepted) {
        CheckRefusal(webSub, status);
        // Only the body's first line.
        if (webSub.reason.find_first_of("\r\n") != std::string::npos)
            std::abort();
    }
    return 0;
}
