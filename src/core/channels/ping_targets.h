// SPDX-License-Identifier: MIT
// The built-in targets: XML-RPC endpoints, and web-form services each with its request form.
#pragma once

#include "core/channels/web_form.h"

#include <optional>
#include <string>
#include <vector>

struct ServiceTarget {
    std::string entry;               // base address: a host, with or without "http://"
    std::optional<WebFormKind> form; // none: the request stays as the last one left it
};

// Nine entries, each a host with an optional path, without a scheme; each takes the same
// weblogUpdates.ping document.
const std::vector<std::string>& DefaultEndpoints();
// The seven web-form services.
const std::vector<ServiceTarget>& DefaultServices();
// Entries with the forms their positions take, as the built-in list has them.
std::vector<ServiceTarget> ServicesByPosition(const std::vector<std::string>& entries);
