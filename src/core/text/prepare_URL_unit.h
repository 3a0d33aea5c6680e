// SPDX-License-Identifier: MIT
// Turning a blog address into the blog's name: the occurrence search and the address split.
#pragma once

// The cleaning and checking of an address come with it, for the callers of PrepareUrl.
#include "core/text/address.h"

#include <cstdint>
#include <string>

struct Occurrences {
    std::int32_t count = 0;
    std::int32_t positions[5] = {0, 0, 0, 0, 0}; // offsets of the first five matches
};

struct URL_prepared {
    std::string host; // the blog's host text, without a prefix
    std::string path; // what follows the recognised ending in the whole address
};

// Every match of pattern in text, overlapping matches included.
Occurrences FindOccurrences(const std::string& text, const std::string& pattern);
// The text after the first occurrence of pattern; empty when pattern does not occur.
std::string TextAfter(const std::string& text, const std::string& pattern);
// The text up to and including the first occurrence of pattern; empty when it does not occur.
std::string TextThrough(const std::string& text, const std::string& pattern);
// Splits a blog address into the blog's host text and its path.
URL_prepared PrepareUrl(const std::string& address);
