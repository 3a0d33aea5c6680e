// SPDX-License-Identifier: MIT
#include "platform/http_request.h"

#include "core/errors.h"
#include "core/text/ascii_case.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <strings.h>

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool cutOversized = false;
    std::string readUntil;
    bool overflowed = false;
    bool cut = false;        // stopped on purpose: the part wanted is in
    std::size_t drained = 0; // read past the marker and dropped
};

// After the marker, this much more is read and dropped rather than the transfer cut, so that a
// short page ends on its own and its connection is kept for the next request.
constexpr std::size_t kDrainBytes = 64 << 10;

struct HeaderSink {
    std::size_t bytes = 0;
    std::size_t cap = 0;
    bool overflowed = false;
    std::string retryAfter;
    std::vector<std::string> robotsTags; // of the last answer
    std::string etag;                    // of the last answer
    std::string lastModified;            // of the last answer
};

// The value of a header line "Name: value" whose name (lower case, with its colon) is given;
// false when the line is another header.
bool HeaderValue(const char* data, std::size_t bytes, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    if (bytes <= length || strncasecmp(data, name, length) != 0)
        return false;
    const std::string text(data + length, bytes - length);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    return true;
}

// Headers and trailers are counted, so that an answer that sends them without end is cut off;
// of their values Retry-After is kept, from the last answer that sent one, and of the last
// answer (after any redirects) its X-Robots-Tag lines and its validators ETag and Last-Modified.
std::size_t CountHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<HeaderSink*>(user);
    const std::size_t bytes = size * count;
    sink->bytes += bytes;
    if (sink->bytes > sink->cap) {
        sink->overflowed = true;
        return 0;
    }
    std::string robotsTag;
    if (bytes > 5 && strncasecmp(data, "HTTP/", 5) == 0) {
        // the status line of the next answer, after a redirect
        sink->robotsTags.clear();
        sink->etag.clear();
        sink->lastModified.clear();
    } else if (HeaderValue(data, bytes, "x-robots-tag:", robotsTag)) {
        sink->robotsTags.push_back(std::move(robotsTag));
    } else if (!HeaderValue(data, bytes, "retry-after:", sink->retryAfter) &&
               !HeaderValue(data, bytes, "etag:", sink->etag)) {
        HeaderValue(data, bytes, "last-modified:", sink->lastModified);
    }
    return bytes;
}

// Returning less than was given makes libcurl stop reading with CURLE_WRITE_ERROR.
std::size_t WriteAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->cut) {
        sink->drained += bytes;
        return sink->drained > kDrainBytes ? 0 : bytes;
    }
    if (sink->body.size() + bytes > sink->cap) {
        if (!sink->cutOversized) {
            sink->overflowed = true;
            return 0;
        }
        sink->body.append(data, sink->cap - sink->body.size());
        sink->cut = true;
        return 0;
    }
    // The marker may straddle two writes, so the search starts just before the new bytes.
    const std::size_t from =
        sink->body.size() > sink->readUntil.size() ? sink->body.size() - sink->readUntil.size() : 0;
    sink->body.append(data, bytes);
    if (!sink->readUntil.empty() &&
        std::search(sink->body.begin() + static_cast<std::ptrdiff_t>(from), sink->body.end(),
                    sink->readUntil.begin(), sink->readUntil.end(),
                    &SameLetterNoCase) != sink->body.end()) {
        sink->cut = true;
        return bytes;
    }
    return bytes;
}

struct CancelFlags {
    const std::atomic_bool* transport = nullptr;
    const std::atomic_bool* request = nullptr;
    bool raised() const { return (transport && *transport) || (request && *request); }
};

int CheckCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const CancelFlags*>(user)->raised() ? 1 : 0;
}

std::string Seconds(long ms) {
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string Size(std::size_t bytes) {
    if (bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string HeadersTooLarge(const HttpLimits& limits) {
    return "the answer's headers are larger than " + Size(limits.maxHeaderBytes);
}

// Why no answer came, as a few words of our own for every libcurl failure.
std::string Reason(CURL* handle, CURLcode code, const HttpLimits& limits, long earlierHopsMs) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return "connection refused";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host name not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "the proxy's host name was not found";
    case CURLE_OPERATION_TIMEDOUT: {
        // The whole request had its total time; anything shorter was a connection (perhaps
        // the one after a redirect, or its TLS handshake) that did not come up in time.
        curl_off_t elapsedUs = 0;
        curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &elapsedUs);
        elapsedUs += static_cast<curl_off_t>(earlierHopsMs) * 1000;
        if (elapsedUs < static_cast<curl_off_t>(limits.totalTimeoutMs) * 1000 - 250000)
            return "no connection within " + Seconds(limits.connectTimeoutMs);
        return "no answer within " + Seconds(limits.totalTimeoutMs);
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return "more than " + std::to_string(limits.maxRedirects) + " redirects";
    case CURLE_ABORTED_BY_CALLBACK:
        return "stopped";
    case CURLE_GOT_NOTHING:
        return "the server closed the connection without answering";
    case CURLE_URL_MALFORMAT:
        return "the address is not valid";
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (status >= 300 && status < 400)
            return "a redirect led to an address that is neither http nor https";
        return status == 0 ? "the server did not answer in HTTP"
                           : "the address is not http or https";
    case CURLE_WEIRD_SERVER_REPLY:
        return "the server did not answer in HTTP";
    case CURLE_OUT_OF_MEMORY:
        // What libcurl reports for a single header line past its own limit.
        return HeadersTooLarge(limits);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return "the connection broke off";
    case CURLE_PARTIAL_FILE:
        return "the answer ended before it was complete";
    case CURLE_BAD_CONTENT_ENCODING:
        return "the answer's compression could not be read";
    case CURLE_SSL_CONNECT_ERROR:
        return "the secure connection could not be set up";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "the server's certificate could not be verified";
    case CURLE_SSL_CACERT_BADFILE:
        return "the certificates to check the server against could not be read";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "the HTTP/2 exchange failed";
    default:
        return "the request failed (HTTP client error " + std::to_string(code) + ")";
    }
}

// What every thread's handle shares: TLS sessions, so that the threads of a run shake hands with
// each host once, and the names being resolved (see CURLOPT_DNS_CACHE_TIMEOUT below).
// Connections are not shared: libcurl does not support one connection cache used by several
// threads, locks or not.
class SharedCaches {
public:
    SharedCaches() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    SharedCaches(const SharedCaches&) = delete;
    SharedCaches& operator=(const SharedCaches&) = delete;
    CURLSH* get() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SharedCaches*>(user)->locks_[data % kLocks].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SharedCaches*>(user)->locks_[data % kLocks].unlock();
    }
    static constexpr int kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* share_;
    std::mutex locks_[kLocks];
};

// Never destroyed: a pool thread may still be closing its handle, which leaves the share, while
// the program's statics are being torn down.
SharedCaches& Shared() {
    static SharedCaches* caches = [] {
        StartHttpClient();
        return new SharedCaches;
    }();
    return *caches;
}

// Each thread that sends requests keeps one handle for all of them, and with it its own cache
// of connections: a run that pings the same endpoints blog after blog reuses them instead of
// opening new ones. The handle's options are reset before each request; its connections stay.
CURL* ThreadHandle() {
    thread_local std::unique_ptr<CURL, CurlDeleter> handle;
    if (!handle) {
        CURLSH* shared = Shared().get();
        handle.reset(curl_easy_init());
        if (!handle)
            return nullptr;
        curl_easy_setopt(handle.get(), CURLOPT_SHARE, shared);
    } else {
        curl_easy_reset(handle.get()); // keeps the connections and the share
    }
    return handle.get();
}

std::string SchemeOf(const std::string& url) {
    const auto colon = url.find(':');
    return AsciiLower(colon == std::string::npos ? std::string() : url.substr(0, colon));
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Scheme, host and port of an absolute address, lower case and the port always given; empty
// when it cannot be read.
std::string OriginOf(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return {};
    std::string origin;
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(url.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK)
            return {};
        origin += AsciiLower(text) + "/";
        curl_free(text);
    }
    return origin;
}

bool SameOrigin(const std::string& from, const std::string& to) {
    const std::string origin = OriginOf(from);
    return !origin.empty() && origin == OriginOf(to);
}

// A header line of this name, in any case.
bool HasHeader(const std::vector<std::string>& lines, const char* name) {
    const std::size_t length = std::strlen(name);
    return std::any_of(lines.begin(), lines.end(), [name, length](const std::string& line) {
        return line.size() > length && line[length] == ':' &&
               strncasecmp(line.c_str(), name, length) == 0;
    });
}

} // namespace

void StartHttpClient() {
    static const bool started = [] {
        // OpenSSL's own exit handler frees the per-thread state of every thread that used it.
        // A pool thread ends in its own time (a Qt pool's wait returns before its thread has run
        // the thread's destructors), and it frees its state then too: the two frees of one block
        // race when the thread ends while main's exit handlers run. Without the handler, each
        // thread frees only its own state, and the end of the process the rest. This is the
        // first OpenSSL call when made first thing in main, which the choice needs.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    (void)started;
}

const std::string& QuillcastUserAgent() {
    static const std::string agent =
        std::string("Quillcast/") + QUILLCAST_VERSION + " (+" + kQuillcastHomepage + ")";
    return agent;
}

std::string RefusedRedirect(const std::string& from, const std::string& to) {
    const std::string target = SchemeOf(to);
    if (target != "http" && target != "https")
        return "a redirect led to an address that is neither http nor https";
    if (SchemeOf(from) == "https" && target == "http")
        return "redirected from https to http; not followed";
    return {};
}

HttpResult SendHttpRequest(const HttpRequest& request, const HttpLimits& limits) {
    CURL* h = ThreadHandle();
    if (!h)
        throw TransportError("Could not reach " + request.url +
                             ": the HTTP client could not start");
    const bool post = request.method == HttpRequest::Method::Post;
    const bool put = request.method == HttpRequest::Method::Put;
    // A PUT without a body sends no type; libcurl would name a form otherwise.
    const std::string contentType =
        "Content-Type:" + (put && request.body.empty() ? std::string() : " " + request.contentType);
    // A line break would end the header line and begin another of whoever wrote the value (a
    // token endpoint's answer, say): such a request is not sent, and the line is not told.
    for (const std::string& line : request.headers) {
        if (line.find_first_of("\r\n") != std::string::npos)
            throw TransportError("Could not send to " + request.url +
                                 ": a header of the request holds a line break, so it was not "
                                 "sent");
    }
    // The header lines of one hop: the validators go to the asked address only, as they are
    // its own; a 304 from the address a redirect led to would answer for another file.
    const auto headerList = [&](bool withValidators) {
        std::unique_ptr<curl_slist, HeaderListDeleter> headers(
            post || put ? curl_slist_append(nullptr, contentType.c_str()) : nullptr);
        const auto addLine = [&request, &headers](const std::string& line) {
            curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
            if (!longer)
                throw TransportError("Could not reach " + request.url +
                                     ": the HTTP client ran out of memory");
            headers.release();
            headers.reset(longer);
        };
        for (const std::string& line : request.headers)
            addLine(line);
        // A validator comes from a server's header; one holding a line break would add headers
        // of its own, so such a value is not sent.
        const auto addValidator = [&addLine](const char* name, const std::string& value) {
            if (!value.empty() && value.find_first_of("\r\n") == std::string::npos)
                addLine(name + value);
        };
        if (withValidators && !post && !put) {
            addValidator("If-None-Match: ", request.ifNoneMatch);
            addValidator("If-Modified-Since: ", request.ifModifiedSince);
        }
        return headers;
    };
    const auto firstHeaders = headerList(true);
    const bool validators = !request.ifNoneMatch.empty() || !request.ifModifiedSince.empty();
    const std::unique_ptr<curl_slist, HeaderListDeleter> laterHeaders =
        validators ? headerList(false) : nullptr;

    // A thread pings every endpoint of the list in turn; with libcurl's default of five cached
    // connections, the sixth endpoint would close one that the next blog's ping could reuse.
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 64L);
    // libcurl walks its whole DNS cache after every transfer to drop the old entries: a run
    // that reads thousands of blogs, each a host of its own, would make every request dearer
    // than the last, each walk under the cache's lock. A name is kept only while a transfer
    // uses it; it is resolved again only for a new connection, and the connections stay.
    curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    if (post || put) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // A PUT's body goes as a POST's does (with its Content-Length, 0 for none), under the
        // other method's name.
        if (put)
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        // Sitemaps and feeds are text that compresses well: every encoding libcurl can decode
        // is offered. The size cap holds for the decoded bytes.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    }
    // Hosting firewalls refuse or flag a request that names no client; a request's own line
    // wins.
    if (!HasHeader(request.headers, "User-Agent"))
        curl_easy_setopt(h, CURLOPT_USERAGENT, QuillcastUserAgent().c_str());
    // Redirects are followed here, hop by hop, rather than by libcurl: a POST stays a POST
    // with its body on 301, 302 and 303 too (a GET's answer is no answer to a ping), and each
    // hop is checked before it is taken.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    Sink sink;
    sink.cap = request.maxAnswerBytes > 0 ? std::min(request.maxAnswerBytes, limits.maxAnswerBytes)
                                          : limits.maxAnswerBytes;
    sink.cutOversized = request.cutOversized;
    sink.readUntil = request.readUntil;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteAnswer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    HeaderSink headerSink;
    headerSink.cap = limits.maxHeaderBytes;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CountHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerSink);

    CancelFlags cancel{limits.cancelled, request.cancelled};
    if (cancel.transport || cancel.request) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancel);
    }

    HttpResult result;
    std::string url = request.url;
    long spentMs = 0; // on earlier hops; the total time limit holds for all of them
    for (;;) {
        const long leftMs = limits.totalTimeoutMs - spentMs;
        if (leftMs <= 0)
            throw TransportError("Could not reach " + request.url + ": no answer within " +
                                 Seconds(limits.totalTimeoutMs));
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, leftMs);
        curl_slist* hopHeaders =
            result.redirects.empty() || !validators ? firstHeaders.get() : laterHeaders.get();
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, hopHeaders);
        sink.body.clear();
        sink.cut = false;
        headerSink.etag.clear();
        headerSink.lastModified.clear();
        sink.drained = 0;

        const CURLcode code = curl_easy_perform(h);
        if (headerSink.overflowed)
            throw TransportError("Could not reach " + request.url + ": " + HeadersTooLarge(limits));
        if (sink.overflowed)
            throw TransportError("The answer of " + request.url + " is larger than " +
                                 Size(limits.maxAnswerBytes));
        // Once the part wanted is in, the rest is only read to keep the connection: a tail that
        // is slow or breaks off leaves the answer as it is. A request stopped is stopped.
        if (code != CURLE_OK && !(sink.cut && code != CURLE_ABORTED_BY_CALLBACK))
            throw TransportError("Could not reach " + request.url + ": " +
                                 Reason(h, code, limits, spentMs));
        curl_off_t hopUs = 0;
        curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &hopUs);
        spentMs += static_cast<long>(hopUs / 1000);

        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
        const char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!IsRedirect(result.status) || !location)
            break;
        const std::string next = location;
        // A notice redirected to another host is not re-sent there: its answer is the redirect.
        if (!request.followRedirects || (request.redirectsWithinHost && !SameOrigin(url, next))) {
            result.location = next;
            break;
        }
        if (static_cast<long>(result.redirects.size()) >= limits.maxRedirects)
            throw TransportError("Could not reach " + request.url + ": more than " +
                                 std::to_string(limits.maxRedirects) + " redirects");
        const std::string refused = RefusedRedirect(url, next);
        if (!refused.empty())
            throw TransportError("Could not reach " + request.url + ": " + refused);
        result.redirects.push_back(std::move(url));
        url = next;
    }
    result.body = std::move(sink.body);
    result.complete = !sink.cut;
    result.retryAfter = std::move(headerSink.retryAfter);
    result.robotsTags = std::move(headerSink.robotsTags);
    result.etag = std::move(headerSink.etag);
    result.lastModified = std::move(headerSink.lastModified);
    result.finalUrl = std::move(url);
    return result;
}

HttpTransport CurlTransport(HttpLimits limits) {
    return [limits](const HttpRequest& request) { return SendHttpRequest(request, limits); };
}
