// SPDX-License-Identifier: MIT
// Check Key: what an IndexNow engine will find when it reads the blog's key file.
#pragma once

#include "core/http.h"

#include <string>

// What the key file's address answered, or why it did not.
struct KeyFileAnswer {
    long status = 0;
    std::string body;
    std::string error = {};    // the transport's sentence when no answer came; status is then 0
    std::string finalUrl = {}; // the address that answered, when a redirect led elsewhere
};

// The finding in a sentence, as the engine will see the file: missing (404, 410), forbidden
// (401, 403), a server error (5xx), no answer, another status, other text than the key, or
// the key.
std::string KeyCheckFinding(const std::string& url, const KeyFileAnswer& answer,
                            const std::string& key);

// The GET of the key file of the blog's site. Throws InputError when no blog is given, the key
// cannot be one or the blog's address cannot name a key file: what can be refused before
// anything is sent.
HttpRequest KeyCheckRequest(const std::string& blogAddress, const std::string& key);
// Reads the key file of the blog's site and returns the finding. Throws InputError as
// KeyCheckRequest does.
std::string CheckKeyFile(const std::string& blogAddress, const std::string& key,
                         const HttpTransport& transport,
                         const std::atomic_bool* cancelled = nullptr);
