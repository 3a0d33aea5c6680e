// SPDX-License-Identifier: MIT
#include "cli/run_tally.h"

namespace {

// A notification shows a few lines; the rest of the blogs are counted.
constexpr std::size_t kBlogsNamed = 5;

// Any count but 1 takes the plural form, 0 included.
std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// Adds up refusals over all blogs, but counts a blog whose sources failed once. With 2 refusals on
// one blog, and 1 plus failed sources on another, it gives "Quillcast: 3 pings or notices refused,
// and the sources of 1 blog could not be read".
std::string RunTally::Summary() const {
    std::size_t refused = 0;
    std::size_t failed = 0;
    for (const auto& [blog, problems] : blogs_) {
        refused += problems.refused;
        failed += problems.sourcesFailed ? 1 : 0;
    }
    if (refused == 0 && failed == 0)
        return {};
    std::string summary = "Quillcast: ";
    if (refused > 0)
        summary += Count(refused, "ping or notice", "pings or notices") + " refused";
    if (refused > 0 && failed > 0)
        summary += ", and ";
    if (failed > 0)
        summary += "the sources of " + Count(failed, "blog", "blogs") + " could not be read";
    return summary;
}

std::string RunTally::Body() const {
    std::string body;
    std::size_t named = 0;
    for (const auto& [blog, problems] : blogs_) {
        // The old value of named is compared, so five blogs get a line and the sixth ends the
        // loop. They come in the map's order, by address, not by how much went wrong.
        if (named++ == kBlogsNamed)
            break;
        std::string line = blog + ": ";
        if (problems.refused > 0)
            line += Count(problems.refused, "refused", "refused");
        if (problems.refused > 0 && problems.sourcesFailed)
            line += "; ";
        if (problems.sourcesFailed)
            line += "its sources could not be read";
        body += line + "\n";
    }
    // With 7 blogs this adds "and 2 more blogs"; with exactly 5 it adds nothing.
    if (blogs_.size() > kBlogsNamed)
        body += "and " + Count(blogs_.size() - kBlogsNamed, "more blog", "more blogs") + "\n";
    return body + "`quillcast history --blog ADDRESS` tells why.";
}
