// SPDX-License-Identifier: MIT
// A site's robots.txt, as far as a blog's sources need it: the sitemaps it names.
#pragma once

#include <string>
#include <vector>

// The "Sitemap:" lines of a robots.txt, in order, in any case, without comments and the white
// space around them; a line that names no address gives none.
std::vector<std::string> RobotsSitemaps(const std::string& robots);
