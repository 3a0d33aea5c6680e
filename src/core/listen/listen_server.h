// SPDX-License-Identifier: MIT
// The listener's HTTP server as the command sees it: started on an address or on the socket
// systemd passed, stopped in two steps. The server on libmicrohttpd implements it
// (platform/http_listener.h). A request may be answered at once or later, from another thread:
// the answer to a ping waits for the transaction that records it.
#pragma once

#include "core/listen/http_exchange.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// HOST:PORT as a message names an address, an IPv6 host in brackets.
inline std::string AddressText(const std::string& host, std::uint16_t port) {
    return (host.find(':') != std::string::npos ? '[' + host + ']' : host) + ':' +
           std::to_string(port);
}

class ListenServer {
public:
    // Sends a request's answer. Called once, on any thread; the server goes on serving the
    // other connections meanwhile. An answer given after the server stopped is dropped.
    using Reply = std::function<void(ListenAnswer)>;
    // Called on the server's thread, one request at a time; it answers through the reply, at
    // once or later, and should return quickly.
    using Handler = std::function<void(const ReceivedRequest&, Reply)>;
    // A handler that answers at once, with what it returns.
    using Answerer = std::function<ListenAnswer(const ReceivedRequest&)>;
    static Handler AnswerAtOnce(Answerer answerer) {
        return [answerer = std::move(answerer)](const ReceivedRequest& request, Reply reply) {
            reply(answerer(request));
        };
    }

    virtual ~ListenServer() = default;
    // Starts serving, on the socket systemd passed when there is one and takeSystemdSocket is
    // set, else on host:port (port 0: a free one). Throws a QuillcastError naming the address.
    virtual void start(const std::string& host, std::uint16_t port,
                       bool takeSystemdSocket = true) = 0;
    virtual bool fromSystemd() const = 0;
    virtual const std::string& host() const = 0;
    virtual std::uint16_t port() const = 0;
    virtual bool loopback() const = 0;
    // Takes no more connections; those open go on.
    virtual void stopAccepting() = 0;
    // Waits up to grace for the requests in progress, answered or waiting for their answer,
    // then closes every connection.
    virtual void stop(std::chrono::milliseconds grace) = 0;
};
