// SPDX-License-Identifier: MIT
// Requests to many hosts side by side, a few at a time to each: how the pages of a blog are
// looked at and watched.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Runs work(i) for each address urls[i], on threads of its own: each host's addresses are taken
// in turn by at most perHost workers of that host, so that one slow host holds up no other.
// Returns once every work has returned. work must be safe to run on several threads at once.
void ForEachPerHost(const std::vector<std::string>& urls, std::size_t perHost,
                    const std::function<void(std::size_t)>& work);
