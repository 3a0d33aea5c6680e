// SPDX-License-Identifier: MIT
// A server on 127.0.0.1 that takes connections, reads each request's first line and never
// answers: a request to it stays in flight until the client gives up, and the test can tell
// that it was sent.
#pragma once

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class StallServer {
public:
    StallServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallServer() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int connection : connections_) {
            if (connection >= 0)
                ::close(connection);
        }
        if (listener_ >= 0)
            ::close(listener_);
    }
    StallServer(const StallServer&) = delete;
    StallServer& operator=(const StallServer&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // The first lines of the requests received so far ("GET /path HTTP/1.1"), oldest first.
    QList<QByteArray> requestLines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        std::vector<QByteArray> pending; // what each connection sent before its first line end
        while (!stopping_) {
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (int connection : connections_)
                watched.push_back({connection, POLLIN, 0}); // poll passes over a -1
            if (::poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[1024];
                const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
                if (got <= 0) { // closed by the client: no longer watched
                    ::close(watched[i].fd);
                    connections_[i - 1] = -1;
                    continue;
                }
                QByteArray& text = pending[i - 1];
                if (text.contains('\n'))
                    continue; // its line is in; the rest is of no interest
                text.append(buffer, int(got));
                const int end = int(text.indexOf('\n'));
                if (end >= 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.append(text.left(end).trimmed());
                }
            }
            if (watched[0].revents & POLLIN) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection >= 0) {
                    connections_.push_back(connection);
                    pending.emplace_back();
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic_bool stopping_{false};
    std::thread thread_;
    std::vector<int> connections_; // the serving thread's alone while it runs
    mutable std::mutex mutex_;
    QList<QByteArray> lines_;
};
