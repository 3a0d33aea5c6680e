// SPDX-License-Identifier: MIT
// The listener's HTTP server as the command sees it: started on an address or on the socket
// systemd passed, stopped in two steps. The server on libmicrohttpd implements it
// (platform/http_listener.h).
#pragma once

#include "core/listen/http_exchange.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class ListenServer {
public:
    // Called on the server's thread, one request at a time; it should answer quickly.
    using Handler = std::function<ListenAnswer(const ReceivedRequest&)>;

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
    // Waits up to grace for the requests in progress, then closes every connection.
    virtual void stop(std::chrono::milliseconds grace) = 0;
};
