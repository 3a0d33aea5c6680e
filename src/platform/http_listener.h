// SPDX-License-Identifier: MIT
// The listener's HTTP server, on GNU libmicrohttpd: one internal thread polls every connection
// (epoll), so a slow sender never holds up another request, and hands each complete POST to
// the handler. The handler answers at once, or later from another thread: meanwhile the
// connection is suspended (it takes no time-out and costs the thread nothing), and the answer
// resumes it. The server keeps the limits: connections at once, a
// time-out for connections without a complete request, the size of a body and of a header
// block. It binds an address of its own, or takes the socket systemd passed (socket
// activation).
#pragma once

#include "core/errors.h"
#include "core/listen/http_exchange.h"
#include "core/listen/listen_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;
struct ListenerWaiting; // the requests waiting for their answers (http_listener.cpp)

// A socket that cannot be listened on; the message says which and why.
class ListenError : public QuillcastError {
public:
    using QuillcastError::QuillcastError;
};

struct ListenerLimits {
    unsigned connections = 64;            // at once; one more is closed as soon as it is taken
    unsigned idleTimeoutSeconds = 10;     // a connection quiet this long is dropped
    std::size_t maxBodyBytes = 64 << 10;  // a larger body is refused (413) before it is read
    std::size_t maxHeaderBytes = 8 << 10; // a larger header block is refused (431)
};

class HttpListener : public ListenServer {
public:
    // Called on the server's thread, one request at a time; it returns quickly, and answers
    // through the reply at once or later. What it throws before it answered is answered 500.
    using Handler = ListenServer::Handler;

    // statusLine: the one line a GET of "/" is answered with.
    HttpListener(Handler handler, ListenerLimits limits = {}, std::string statusLine = {});
    // A handler that answers at once, with what it returns.
    HttpListener(Answerer answerer, ListenerLimits limits = {}, std::string statusLine = {})
        : HttpListener(AnswerAtOnce(std::move(answerer)), limits, std::move(statusLine)) {}
    ~HttpListener() override;
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Starts serving, on the socket systemd passed when there is one and takeSystemdSocket is
    // set (LISTEN_FDS and LISTEN_PID, as sd_listen_fds reads them), else on host:port, bound
    // here (port 0: a free port, which port() then gives). Throws ListenError.
    void start(const std::string& host, std::uint16_t port, bool takeSystemdSocket = true) override;

    bool fromSystemd() const override { return fromSystemd_; }
    // The address and port the socket is bound to, as numbers.
    const std::string& host() const override { return host_; }
    std::uint16_t port() const override { return port_; }
    // Whether that address is a loopback one; otherwise anyone who can reach the machine can
    // reach the listener, and the command says so.
    bool loopback() const override { return loopback_; }

    // Takes no more connections; those open go on.
    void stopAccepting() override;
    // Takes no more connections, waits up to grace for the requests in progress to be
    // answered, answers those still waiting 503, then closes every connection and ends the
    // server's thread. Safe to call twice.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) override;

    // The connections the server holds now.
    unsigned connectionCount() const;
    // The requests taken whose answers are not sent yet (those waiting for their answer too).
    int requestsInProgress() const { return inProgress_.load(); }

private:
    struct Calls; // the callbacks libmicrohttpd calls, with access to the members
    Handler handler_;
    ListenerLimits limits_;
    std::string statusLine_;
    MHD_Daemon* daemon_ = nullptr;
    int quiescedSocket_ = -1;
    bool fromSystemd_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    bool loopback_ = false;
    std::atomic_int inProgress_{0};
    std::shared_ptr<ListenerWaiting>
        waiting_; // shared with the replies, which may outlive the server
};
