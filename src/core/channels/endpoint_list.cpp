// SPDX-License-Identifier: MIT
#include "core/channels/endpoint_list.h"

#include "core/errors.h"
#include "core/text/ascii_case.h"

#include <QRegularExpression>
#include <QString>

namespace {

const std::string kHttp = "http://";
const std::string kHttps = "https://";

std::string Trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

std::vector<std::string> ParseEndpointList(const std::string& text) {
    // Host labels begin and end with a letter or digit; a port has one to five digits, and
    // anything after that must start with '/'.
    static const QRegularExpression kEntry(QStringLiteral(
        R"(^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*)"
        R"((?::[0-9]{1,5})?(?:/[^\s]*)?$)"));
    std::vector<std::string> entries;
    // CR LF comes first in the pattern so that it counts as one break; otherwise the line numbers
    // in the error would run ahead.
    const QStringList lines = QString::fromStdString(text).split(QRegularExpression("\r\n|\r|\n"));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const std::string line = lines[n].trimmed().toStdString();
        if (line.empty())
            continue;
        std::string entry = line;
        std::string scheme;
        if (StartsWithNoCase(entry, kHttps)) {
            // Stored in lower case however it was typed; for http the scheme stays empty.
            scheme = kHttps;
            entry = entry.substr(kHttps.size());
        } else if (StartsWithNoCase(entry, kHttp)) {
            entry = entry.substr(kHttp.size());
        }
        if (!kEntry.match(QString::fromStdString(entry)).hasMatch())
            throw InputError("Line " + std::to_string(n + 1) + " of the endpoint list, \"" + line +
                             "\", is not a host name with an optional path");
        entries.push_back(scheme + entry);
    }
    return entries;
}

std::string EndpointUrl(const std::string& entry) {
    return StartsWithNoCase(entry, kHttps) ? entry : kHttp + entry;
}

// Also accepts full addresses, with spaces around them, and keeps the port.
std::string TargetHost(const std::string& entry) {
    std::string rest = Trimmed(entry);
    if (StartsWithNoCase(rest, kHttps))
        rest = rest.substr(kHttps.size());
    else if (StartsWithNoCase(rest, kHttp))
        rest = rest.substr(kHttp.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}
