// SPDX-License-Identifier: MIT
// The channels beyond the endpoint list and the web forms as the user set them, and their
// check.
#pragma once

#include <string>

// The channels beyond the endpoint list and the web forms, as the user set them.
struct ChannelSettings {
    bool extendedPing = false;
    std::string indexNowKey;         // empty: IndexNow off
    std::string indexNowEngine;      // empty: the default engine
    std::string indexNowKeyLocation; // empty: KEY.txt at the root of each page's host
    std::string webSubHub;           // empty: WebSub off
    // Search Console: the path of the service-account key file (never the key), empty: off;
    // the default property form (url-prefix or domain); the API's address, empty: Google's.
    std::string searchConsoleKey;
    std::string searchConsolePropertyForm;
    std::string searchConsoleApi;
};

// Throws InputError, naming the value, when a channel setting cannot be used.
void CheckChannelSettings(const ChannelSettings& channels);
