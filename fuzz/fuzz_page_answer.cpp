// SPDX-License-Identifier: MIT
// Judging a page's answer on arbitrary heads and X-Robots-Tag lines: no crash, and a page left
// out for its canonical address names an http or https one.
#include "core/sources/page_check.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is an X-Robots-Tag value, the rest the page.
    const std::size_t end = input.find('\n');
    HttpResult answer;
    answer.status = 200;
    answer.robotsTags.push_back(input.substr(0, end));
    answer.body = end == std::string::npos ? std::string() : input.substr(end + 1);
    const PageAnswer judged = JudgePageAnswer("http://b.example/post/", answer, {"b.example"});
    const std::string prefix = "its canonical address is ";
    if (judged.look == PageLook::CanonicalElsewhere &&
        judged.reason.compare(0, prefix.size() + 4, prefix + "http") != 0)
        std::abort();
    return 0;
}
