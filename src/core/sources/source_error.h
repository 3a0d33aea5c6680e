// SPDX-License-Identifier: MIT
// The error of a source file that cannot be read, shared by every reader of sources.
#pragma once

#include "core/errors.h"

#include <string>

// A source file that cannot be read; the message names the file and says why.
class SourceError : public QuillcastError {
public:
    enum class Kind {
        NotThisFormat, // another kind of file: an HTML page, a feed where a sitemap was asked
        Broken,        // the kind asked for, but unreadable: bad XML or gzip, declared entities
        TooLarge       // past a cap
    };
    SourceError(Kind kind, const std::string& message) : QuillcastError(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};
