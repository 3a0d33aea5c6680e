// SPDX-License-Identifier: MIT
// A fingerprint of a page's main content, which stands in for a date of change where no source
// dates the page: it moves when the page's text is edited, and stays when only its frame (menus,
// sidebars), its scripts, forms or comments change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most of a page that is fingerprinted; the rest is left out, as the caller reads no more.
inline constexpr std::size_t kFingerprintMaxBytes = std::size_t(2) << 20;

// The SHA-256, in lower-case hex, of the page's main content: its <article> elements, else its
// <main>, else its <body> without the page's frame (nav, aside, header, footer), always without
// script, style, noscript, template and form elements and comments. What is hashed is the text,
// with white space folded, and the addresses of the links and images inside the content. Empty
// when the page holds no content at all. Only the first kFingerprintMaxBytes are read.
std::string MainContentFingerprint(std::string_view html);
