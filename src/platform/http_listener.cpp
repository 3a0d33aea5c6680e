// SPDX-License-Identifier: MIT
#include "platform/http_listener.h"

#include <microhttpd.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct ListenerWaiting;

// A request's answer, as the handler gives it: at once, while the server's thread is still in
// the handler, or later from another thread, while the connection is suspended. Shared by the
// connection's exchange and the reply, so that a reply given once the connection or the whole
// server is gone is dropped, and touches neither. Its state is kept under the mutex of
// ListenerWaiting.
struct Deferred {
    enum class State {
        Handling,  // the handler runs: an answer given now is sent when it returns
        Suspended, // the connection waits: an answer given now resumes it
        Resumed,   // the answer is there (or none will be taken): a later one is dropped
    };
    std::shared_ptr<ListenerWaiting> waiting;
    MHD_Connection* connection = nullptr;
    State state = State::Handling;
    std::optional<ListenAnswer> answer;
};

// The suspended connections, for stop() to answer when their answers do not come in time.
struct ListenerWaiting {
    std::mutex mutex;
    std::vector<Deferred*> suspended; // at most one per connection
    bool stopped = false;             // no connection is suspended from now on
    // Gives the answer; the first one given is the one sent.
    static void Give(Deferred& deferred, ListenAnswer answer);
};

void ListenerWaiting::Give(Deferred& deferred, ListenAnswer answer) {
    ListenerWaiting& waiting = *deferred.waiting;
    std::lock_guard<std::mutex> hold(waiting.mutex);
    if (deferred.state == Deferred::State::Resumed || deferred.answer)
        return;
    deferred.answer = std::move(answer);
    if (deferred.state != Deferred::State::Suspended)
        return;
    deferred.state = Deferred::State::Resumed;
    waiting.suspended.erase(
        std::find(waiting.suspended.begin(), waiting.suspended.end(), &deferred));
    // Allowed from any thread: the ITC wakes the server's thread, which calls Access again.
    MHD_resume_connection(deferred.connection);
}

namespace {

// A request's state between libmicrohttpd's calls for it.
struct Exchange {
    std::string body;
    std::string lastForwardedFor;       // of the header block, read with it
    bool answered = false;              // taken: stop() waits for its answer to go out
    std::shared_ptr<Deferred> deferred; // while its answer is awaited
};

std::string NumericHost(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// A listening TCP socket on host:port, non-blocking and closed on exec.
int BoundSocket(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0)
        throw ListenError("Cannot listen on " + AddressText(host, port) + ": " +
                          gai_strerror(resolved));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = 0;
    for (const addrinfo* at = found; at; at = at->ai_next) {
        const int fd =
            socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0)
            return fd;
        error = errno;
        close(fd);
    }
    throw ListenError("Cannot listen on " + AddressText(host, port) + ": " + std::strerror(error));
}

// The socket systemd passed, or -1 when it passed none.
int SystemdSocket() {
    const int count = sd_listen_fds(1);
    if (count < 0)
        throw ListenError(std::string("Cannot take the socket systemd passed: ") +
                          std::strerror(-count));
    if (count == 0)
        return -1;
    if (count > 1)
        throw ListenError("systemd passed " + std::to_string(count) +
                          " sockets, and quillcast listen takes one: give the socket unit one "
                          "ListenStream= line");
    const int fd = SD_LISTEN_FDS_START;
    if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0)
        throw ListenError("The socket systemd passed is not a listening stream socket: give the "
                          "socket unit a ListenStream= line");
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

MHD_Result Queue(MHD_Connection* connection, const ListenAnswer& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

ListenAnswer Plain(int status, const std::string& line) {
    return {status, "text/plain; charset=utf-8", line + "\n"};
}

struct HeaderTally {
    std::size_t bytes = 0;
    std::string lastForwardedFor;
};

MHD_Result TallyHeader(void* context, MHD_ValueKind, const char* key, const char* value) {
    auto* tally = static_cast<HeaderTally*>(context);
    tally->bytes += std::strlen(key) + (value ? std::strlen(value) : 0) + 4; // ": " and CRLF
    if (value && strcasecmp(key, "X-Forwarded-For") == 0)
        tally->lastForwardedFor = value;
    return MHD_YES;
}

// The address a proxy on loopback put last in X-Forwarded-For: the one it took the request
// from. Addresses before it are the client's own claims, and not taken.
std::string ForwardedClient(const std::string& header) {
    std::string last =
        header.substr(header.rfind(',') == std::string::npos ? 0 : header.rfind(',') + 1);
    const std::size_t first = last.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    last = last.substr(first, last.find_last_not_of(" \t") - first + 1);
    in6_addr parsed{};
    if (inet_pton(AF_INET, last.c_str(), &parsed) == 1 ||
        inet_pton(AF_INET6, last.c_str(), &parsed) == 1)
        return last;
    return {};
}

std::string Header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

} // namespace

struct HttpListener::Calls {
    static MHD_Result Access(void* context, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload,
                             size_t* uploadSize, void** state) {
        auto* self = static_cast<HttpListener*>(context);
        auto* exchange = static_cast<Exchange*>(*state);
        if (!exchange) {
            *state = exchange = new Exchange;
            return HeadersCame(*self, connection, *exchange, url, method, version);
        }
        if (*uploadSize != 0) {
            // A body sent without a Content-Length (chunked) that grows past the cap: the
            // connection is closed, since no answer may be queued while a body comes.
            if (exchange->body.size() + *uploadSize > self->limits_.maxBodyBytes)
                return MHD_NO;
            exchange->body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->deferred)
            return AnswerCame(connection, *exchange);
        exchange->answered = true;
        ++self->inProgress_;
        return RequestCame(*self, connection, *exchange, url, method);
    }

    static void Completed(void* context, MHD_Connection*, void** state,
                          MHD_RequestTerminationCode) {
        auto* exchange = static_cast<Exchange*>(*state);
        if (!exchange)
            return;
        if (exchange->answered)
            --static_cast<HttpListener*>(context)->inProgress_;
        delete exchange;
        *state = nullptr;
    }

    static MHD_Result HeadersCame(HttpListener& self, MHD_Connection* connection,
                                  Exchange& exchange, const char* url, const char* method,
                                  const char* version);
    static MHD_Result RequestCame(HttpListener& self, MHD_Connection* connection,
                                  Exchange& exchange, const char* url, const char* method);
    // Called again for a resumed connection: its answer came.
    static MHD_Result AnswerCame(MHD_Connection* connection, Exchange& exchange);
};

HttpListener::HttpListener(Handler handler, ListenerLimits limits, std::string statusLine)
    : handler_(std::move(handler)), limits_(limits), statusLine_(std::move(statusLine)),
      waiting_(std::make_shared<ListenerWaiting>()) {}

HttpListener::~HttpListener() {
    stop(std::chrono::milliseconds(0));
}

MHD_Result HttpListener::Calls::HeadersCame(HttpListener& self, MHD_Connection* connection,
                                            Exchange& exchange, const char* url, const char* method,
                                            const char* version) {
    const ListenerLimits& limits = self.limits_;
    HeaderTally tally;
    tally.bytes = std::strlen(method) + std::strlen(url) + std::strlen(version) + 4;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, TallyHeader, &tally);
    exchange.lastForwardedFor = std::move(tally.lastForwardedFor);
    if (tally.bytes > limits.maxHeaderBytes)
        return Queue(connection, Plain(431, "The request's header block is larger than " +
                                                std::to_string(limits.maxHeaderBytes >> 10) +
                                                " KiB, the most this listener takes."));
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
        if ((std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
             std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0) &&
            std::strcmp(url, "/") == 0 && !self.statusLine_.empty())
            return Queue(connection, Plain(200, self.statusLine_));
        ListenAnswer refused = Plain(405, "This listener takes POST requests only.");
        refused.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_POST);
        return Queue(connection, refused);
    }
    const std::string length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bytes = std::strtoull(length.c_str(), &end, 10);
        if (errno == ERANGE || bytes > limits.maxBodyBytes)
            return Queue(connection, Plain(413, "The request's body is larger than " +
                                                    std::to_string(limits.maxBodyBytes >> 10) +
                                                    " KiB, the most this listener takes."));
    }
    return MHD_YES;
}

MHD_Result HttpListener::Calls::RequestCame(HttpListener& self, MHD_Connection* connection,
                                            Exchange& exchange, const char* url,
                                            const char* method) {
    ReceivedRequest request;
    request.method = method;
    request.path = url;
    request.contentType = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    request.authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    request.userAgent = Header(connection, MHD_HTTP_HEADER_USER_AGENT);
    request.body = std::move(exchange.body);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info && info->client_addr) {
        const sockaddr* peer = info->client_addr;
        request.client = NumericHost(peer, peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                       : sizeof(sockaddr_in));
        if (IsLoopback(peer)) {
            const std::string forwarded = ForwardedClient(exchange.lastForwardedFor);
            if (!forwarded.empty())
                request.client = forwarded;
        }
    }
    auto deferred = std::make_shared<Deferred>();
    deferred->waiting = self.waiting_;
    deferred->connection = connection;
    try {
        self.handler_(request, [deferred](ListenAnswer answer) {
            ListenerWaiting::Give(*deferred, std::move(answer));
        });
    } catch (const std::exception& failed) {
        ListenerWaiting::Give(
            *deferred,
            Plain(500, std::string("The request could not be answered: ") + failed.what()));
    } catch (...) {
        ListenerWaiting::Give(*deferred, Plain(500, "The request could not be answered."));
    }
    ListenerWaiting& waiting = *self.waiting_;
    std::unique_lock<std::mutex> hold(waiting.mutex);
    if (!deferred->answer && waiting.stopped)
        deferred->answer = Plain(503, "The listener is stopping, and took the request unanswered.");
    if (deferred->answer) {
        deferred->state = Deferred::State::Resumed;
        const ListenAnswer answer = std::move(*deferred->answer);
        hold.unlock();
        return Queue(connection, answer);
    }
    // Suspended under the mutex, so that no reply can resume the connection before.
    deferred->state = Deferred::State::Suspended;
    waiting.suspended.push_back(deferred.get());
    exchange.deferred = std::move(deferred);
    MHD_suspend_connection(connection);
    return MHD_YES;
}

MHD_Result HttpListener::Calls::AnswerCame(MHD_Connection* connection, Exchange& exchange) {
    std::unique_lock<std::mutex> hold(exchange.deferred->waiting->mutex);
    std::optional<ListenAnswer> answer = std::move(exchange.deferred->answer);
    hold.unlock();
    exchange.deferred.reset();
    return Queue(connection, answer ? *answer : Plain(500, "The request could not be answered."));
}

void HttpListener::start(const std::string& host, std::uint16_t port, bool takeSystemdSocket) {
    if (daemon_)
        throw ListenError("The listener is already listening on " + AddressText(host_, port_));
    int fd = takeSystemdSocket ? SystemdSocket() : -1;
    fromSystemd_ = fd >= 0;
    if (fd < 0)
        fd = BoundSocket(host, port);
    {
        std::lock_guard<std::mutex> hold(waiting_->mutex);
        waiting_->stopped = false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        host_ = NumericHost(reinterpret_cast<const sockaddr*>(&bound), length);
        port_ = ntohs(bound.ss_family == AF_INET6
                          ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        loopback_ = IsLoopback(reinterpret_cast<const sockaddr*>(&bound));
    }
    // One internal thread polls every connection with epoll (libmicrohttpd picks the best
    // poller with MHD_USE_AUTO); ITC lets stopAccepting() and a reply from another thread wake
    // it, and a connection waiting for its answer is suspended. The memory of a connection
    // holds its header block and read buffer: 32 KiB leaves room for the 8 KiB of headers that
    // the handler's own check allows.
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &Calls::Access, this, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        limits_.connections, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 << 10),
        MHD_OPTION_NOTIFY_COMPLETED, &Calls::Completed, this, MHD_OPTION_END);
    if (!daemon_) {
        if (!fromSystemd_)
            close(fd);
        throw ListenError("Cannot listen on " + AddressText(host_, port_) +
                          ": the HTTP server did not start");
    }
}

unsigned HttpListener::connectionCount() const {
    if (!daemon_)
        return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? info->num_connections : 0;
}

void HttpListener::stopAccepting() {
    if (!daemon_ || quiescedSocket_ >= 0)
        return;
    quiescedSocket_ = MHD_quiesce_daemon(daemon_);
}

void HttpListener::stop(std::chrono::milliseconds grace) {
    if (!daemon_)
        return;
    stopAccepting();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (inProgress_.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // libmicrohttpd may not stop with a connection suspended: those whose answers did not come
    // are resumed with a refusal, and the answers that come after are dropped.
    {
        std::lock_guard<std::mutex> hold(waiting_->mutex);
        waiting_->stopped = true;
        for (Deferred* deferred : waiting_->suspended) {
            deferred->answer =
                Plain(503, "The listener stopped before the request could be answered.");
            deferred->state = Deferred::State::Resumed;
            MHD_resume_connection(deferred->connection);
        }
        waiting_->suspended.clear();
    }
    // A moment for those refusals to go out.
    const auto refused = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (inProgress_.load() > 0 && std::chrono::steady_clock::now() < refused)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (quiescedSocket_ >= 0)
        close(quiescedSocket_);
    quiescedSocket_ = -1;
}
