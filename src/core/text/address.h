// SPDX-License-Identifier: MIT
// What a blog's or a page's address is, and how it is handled before it is sent: cleaning and
// checking it, completing its scheme, encoding values for a query or a form, the host a page
// is counted under, and a page's address as IndexNow carries it.
#pragma once

#include <QString>
#include <QUrl>

#include <cstddef>
#include <string>

// The longest blog address that is sent, in characters.
inline constexpr std::size_t kMaxAddressLength = 2048;

// The text without leading and trailing characters whose code is at most a space.
std::string TrimAnswer(const std::string& text);
// The address without leading and trailing white space and control characters (a line break
// pasted with it, say).
std::string CleanAddress(const std::string& address);
// Throws InputError, naming the problem, for an address that cannot go into a request: one
// holding a control character or a space, or longer than kMaxAddressLength characters (UTF-8).
void CheckAddress(const std::string& address);

// The address with "http://" in front when it has no scheme; empty text for an empty address
// or one holding a scheme more than once.
std::string CompleteScheme(const std::string& address);
// The value encoded for a query string or a form body.
std::string FormEncode(const std::string& value);

// True when the text begins http:// or https://, in any case: an absolute address to take as it
// is rather than resolve.
bool IsHttpAddress(const QString& text);
// The address as a URL when it is an http or https address with a host; an empty URL otherwise.
QUrl HttpUrl(const std::string& address);

// A page's address as IndexNow carries it, from one parsed URL: the scheme completed, the host
// in its ASCII (punycode) form and lower case, ":PORT" only when the address gives a port other
// than its scheme's own.
struct IndexNowPage {
    std::string host; // the "host" of a notice: HOST or HOST:PORT
    std::string url;  // the address, encoded, for "urlList"
};
// The address parsed once, for everything IndexNow derives from it: a scheme given is kept,
// a bare address gets "http://", and the scheme's own port is dropped. Throws InputError,
// "Cannot WHAT ADDRESS: ...", when the address has no host name, or carries a user name or
// password, which are never sent to an engine.
QUrl IndexNowUrl(const std::string& address, const char* what);
// The page of a URL that IndexNowUrl gave.
IndexNowPage IndexNowPageOf(const QUrl& url);
// Throws InputError as IndexNowUrl does, for sending an IndexNow notice.
IndexNowPage IndexNowPageOf(const std::string& address);

// The host of an http or https address as IndexNow names it (lower case, the scheme's own port
// left out), or empty when it is no such address.
std::string PageHost(const std::string& url);
