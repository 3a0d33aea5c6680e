// SPDX-License-Identifier: MIT
// Which listed blog a received ping names. An address names a blog when its host and port are
// the blog's and its path lies under the blog's, with the rule the blog lock already applies to
// list lines: the scheme, a "www." in front of the host, the scheme's own port and a trailing
// slash make no difference. Of two blogs under one host, the one with the longer path wins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class BlogMatcher {
public:
    BlogMatcher() = default;
    // The blogs as listed (list lines' addresses, as --saved, --list or the arguments give
    // them). A blog listed twice under two spellings of one address is matched as the first.
    explicit BlogMatcher(std::vector<std::string> blogs);

    // The index in the list of the blog that address names; none for an address of no listed
    // blog, and for one that is not an http or https address with a host.
    std::optional<std::size_t> match(const std::string& address) const;
    const std::string& blog(std::size_t index) const { return blogs_.at(index); }
    std::size_t size() const { return blogs_.size(); }

private:
    std::vector<std::string> blogs_;
    std::vector<std::string> names_; // each blog's lock name, "host[:port][/path]"
};
