// SPDX-License-Identifier: MIT
// Gzip files, as sitemaps are served: recognised by their magic bytes, inflated with a cap.
#pragma once

#include <cstddef>
#include <string>

// True when the bytes begin as a gzip file does (1f 8b), whatever the file's name.
bool IsGzip(const std::string& bytes);
// The inflated bytes of every member of the gzip file. Throws SourceError naming the file when
// it is not valid gzip, or when it expands past maxBytes (it stops there, never holding more).
std::string Gunzip(const std::string& bytes, std::size_t maxBytes, const std::string& name);
