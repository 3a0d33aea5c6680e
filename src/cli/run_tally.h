// SPDX-License-Identifier: MIT
// What went wrong in a run, blog by blog: the pings and notices refused and the blogs whose
// sources could not be read, and the desktop notification that tells of them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class RunTally {
public:
    void refused(const std::string& blog) { ++blogs_[blog].refused; }
    void sourcesFailed(const std::string& blog) { blogs_[blog].sourcesFailed = true; }
    bool anyProblem() const { return !blogs_.empty(); }

    // The notification's summary and body; empty when all went well.
    std::string Summary() const;
    std::string Body() const;

private:
    struct Problems {
        std::size_t refused = 0;
        bool sourcesFailed = false;
    };
    std::map<std::string, Problems> blogs_; // by blog address
};
