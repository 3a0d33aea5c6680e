// SPDX-License-Identifier: MIT
// The built-in XML-RPC endpoints and web-form ping services.
#pragma once

#include <string>
#include <vector>

// Nine entries, each a host with an optional path, without a scheme.
const std::vector<std::string>& DefaultEndpoints();
// Seven base addresses; the position of an entry decides its request form.
const std::vector<std::string>& DefaultServices();
