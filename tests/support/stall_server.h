// SPDX-License-Identifier: MIT
// A server on 127.0.0.1 that takes connections and never answers: a request to it stays in
// flight until the client gives up, and the test can tell that it was sent. It runs no thread
// of its own (under ThreadSanitizer, starting the program beside such a thread ends the test
// program): the connections waiting in the listen queue are taken, and what they sent read,
// each time the test asks.
#pragma once

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

class StallServer {
public:
    StallServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(listener_, 128) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~StallServer() {
        for (const Connection& connection : connections_)
            ::close(connection.fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    StallServer(const StallServer&) = delete;
    StallServer& operator=(const StallServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // The first lines of the requests received so far ("GET /path HTTP/1.1"), oldest first.
    QList<QByteArray> requestLines() {
        takeWaiting();
        QList<QByteArray> lines;
        for (const Connection& connection : connections_) {
            const qsizetype end = connection.text.indexOf('\n');
            if (end >= 0)
                lines.append(connection.text.left(end).trimmed());
        }
        return lines;
    }

private:
    struct Connection {
        int fd;
        QByteArray text; // what it sent, up to its first line's end
    };

    void takeWaiting() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            connections_.push_back({fd, {}});
        }
        for (Connection& connection : connections_) {
            char buffer[1024];
            while (!connection.text.contains('\n')) {
                const ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
                if (got <= 0)
                    break; // nothing more for now, or closed
                connection.text.append(buffer, qsizetype(got));
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<Connection> connections_;
};
