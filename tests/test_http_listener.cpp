// SPDX-License-Identifier: MIT
// The listener's HTTP server on 127.0.0.1, spoken to over plain sockets so that a test can send
// what no client library would: half a request, a body past the cap, a header block too large,
// idle connections, and a socket passed as systemd passes it.
#include "platform/http_listener.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A connection to 127.0.0.1:port; -1 when refused.
int Connect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is closed before -1 is returned, so a caller has nothing to clean up after a
    // refusal.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends all the bytes, going on after a partial send. MSG_NOSIGNAL turns a connection the server
// has closed into a false result; without it SIGPIPE would end the test program, and some tests
// here go on sending until the server closes.
bool Send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now <= 0)
            return false;
        sent += static_cast<std::size_t>(now);
    }
    return true;
}

// What the server sends until it closes the connection, or until waitMs pass.
std::string ReadToEnd(int fd, int waitMs = 10000) {
    std::string read;
    // One deadline covers the whole read: each poll gets only the time that remains, so a server
    // that trickles bytes can't stretch it.
    QDeadlineTimer deadline(waitMs);
    char buffer[4096];
    while (!deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            break;
        const ssize_t now = recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and -1 an error such as a reset. Either way the bytes read so far
        // are returned, so an answer sent before a reset isn't lost.
        if (now <= 0)
            break;
        read.append(buffer, static_cast<std::size_t>(now));
    }
    return read;
}

// Whether the server has closed the connection (or reset it) within waitMs.
bool ClosedWithin(int fd, int waitMs) {
    // A closed connection polls as readable, and recv then gives 0 or an error. If the server sent
    // data instead, recv takes one byte of it and the result is false. With waitMs 0 this looks at
    // the present state only.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0)
        return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A whole request and answer on a connection of its own. It reads until the server closes, so
// requests should say Connection: close, or the call lasts until a time-out. Send's result is not
// looked at, because the server may refuse and close before it has taken the whole body. A refused
// connection gives an empty string.
std::string Exchange(std::uint16_t port, const std::string& request) {
    const int fd = Connect(port);
    if (fd < 0)
        return {};
    Send(fd, request);
    std::string answer = ReadToEnd(fd);
    close(fd);
    return answer;
}

// "HTTP/1.1 " is nine characters long, so "HTTP/1.1 413 ..." is read from the 4 and gives 413.
// Anything else, an empty answer included, gives 0.
int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The body starts after the first blank line, whose "\r\n\r\n" takes four characters; without one
// the body is empty.
std::string BodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Builds a POST whose Content-Length matches the body. Each extra header must bring its own
// "\r\n", since the text is put in as it is.
std::string Post(const std::string& path, const std::string& body,
                 const std::string& headers = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Most tests start a listener on a port the system picks and count what reaches the handler, so a
// refusal is checked twice: by its status and by the handler never having been called.
class TestHttpListener : public QObject {
    Q_OBJECT
    std::mutex mutex_;
    // Filled by the handler on a server thread while the test's own thread is blocked in Exchange;
    // mutex_ guards the writes.
    std::vector<ReceivedRequest> received_;

    // Makes a handler that stores each request and answers with the size of its body. Status 201
    // and X-Seen show that an answer came from the handler and not from the server itself. The
    // handler keeps this, so the test object must outlive the listener.
    HttpListener::Answerer recorder() {
        return [this](const ReceivedRequest& request) {
            std::lock_guard<std::mutex> hold(mutex_);
            received_.push_back(request);
            ListenAnswer answer{201, "text/xml", "took " + std::to_string(request.body.size())};
            answer.headers.emplace_back("X-Seen", "yes");
            return answer;
        };
    }
    std::size_t receivedCount() {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_.size();
    }

private slots:
    // Qt Test calls this before each test function and each data row, so the counts start at 0.
    void init() { received_.clear(); }

    void aPostIsHandedOverComplete() {
        HttpListener listener(recorder());
        // Port 0 lets the system choose a free port, so tests don't collide; port() then tells
        // which one it was.
        listener.start("127.0.0.1", 0);
        QVERIFY(listener.port() != 0);
        QVERIFY(listener.loopback());
        QVERIFY(!listener.fromSystemd());
        const std::string answer = Exchange(
            listener.port(), Post("/quillcast-ping", "<methodCall/>",
                                  "User-Agent: WordPress/6.5; https://myblog.com\r\nContent-Type: "
                                  "text/xml\r\nAuthorization: Bearer t\r\n"));
        QCOMPARE(StatusOf(answer), 201);
        QVERIFY(answer.find("\r\nX-Seen: yes\r\n") != std::string::npos);
        QVERIFY(answer.find("\r\nContent-Type: text/xml\r\n") != std::string::npos);
        // "<methodCall/>" is 13 characters long, so the handler got the body whole.
        QCOMPARE(BodyOf(answer), std::string("took 13"));
        QCOMPARE(received_.size(), std::size_t(1));
        const ReceivedRequest& request = received_.front();
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.path, std::string("/quillcast-ping"));
        QCOMPARE(request.body, std::string("<methodCall/>"));
        QCOMPARE(request.userAgent, std::string("WordPress/6.5; https://myblog.com"));
        QCOMPARE(request.contentType, std::string("text/xml"));
        QCOMPARE(request.authorization, std::string("Bearer t"));
        QCOMPARE(request.client, std::string("127.0.0.1"));

        // A body sent in chunks, within the cap, arrives whole.
        const std::string chunked =
            Exchange(listener.port(),
                     "POST /c HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
        // The chunks of 5 and 6 bytes are joined into 11, without their size lines.
        QCOMPARE(BodyOf(chunked), std::string("took 11"));
        QCOMPARE(received_.back().body, std::string("hello world"));
    }

    // From a proxy on loopback, the client is the last address its X-Forwarded-For names.
    void theClientIsTheProxysLastForwardedAddress_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("client");
        QTest::newRow("one") << "X-Forwarded-For: 198.51.100.7\r\n"
                             << "198.51.100.7";
        // A proxy adds the address it saw at the end, so whatever the sender claimed stands before
        // it and must not be believed.
        QTest::newRow("claimed before it") << "X-Forwarded-For: 10.0.0.1, 198.51.100.7\r\n"
                                           << "198.51.100.7";
        QTest::newRow("ipv6") << "X-Forwarded-For: 2001:db8::5\r\n"
                              << "2001:db8::5";
        // A value that is no address is passed over, and the connection's own address stands.
        QTest::newRow("not an address") << "X-Forwarded-For: evil\r\n"
                                        << "127.0.0.1";
        QTest::newRow("none") << ""
                              << "127.0.0.1";
    }
    void theClientIsTheProxysLastForwardedAddress() {
        QFETCH(QString, header);
        QFETCH(QString, client);
        HttpListener listener(recorder());
        listener.start("127.0.0.1", 0, false);
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", "x", header.toStdString()))), 201);
        QCOMPARE(QString::fromStdString(received_.back().client), client);
    }

    void largeBodiesAreRefusedUnread() {
        HttpListener listener(recorder());
        listener.start("127.0.0.1", 0);
        // 70 << 10 is 71,680 bytes, above the cap of 64 KiB (65,536).
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", std::string(70 << 10, 'x')))), 413);
        // The refusal comes on the headers alone: the body is never waited for.
        const int fd = Connect(listener.port());
        // Declares 71,680 bytes and sends none of them, so a server that waited for the body would
        // give no 413 here.
        Send(fd, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 71680\r\n\r\n");
        const std::string early = ReadToEnd(fd);
        close(fd);
        QCOMPARE(StatusOf(early), 413);
        QVERIFY(BodyOf(early).find("64 KiB") != std::string::npos);
        // In chunks, the connection is closed once the body passes the cap.
        const int chunked = Connect(listener.port());
        // With chunks no length is declared, so the server can only count the bytes as they
        // arrive.
        Send(chunked, "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Chunk sizes are written in hexadecimal: "1000" is 0x1000, or 4096 bytes.
        const std::string chunk = "1000\r\n" + std::string(0x1000, 'y') + "\r\n";
        // Sixteen chunks make exactly 65,536 bytes, so the seventeenth passes the cap; twenty
        // leave some to spare. The loop ends early once the server has closed and Send fails.
        for (int i = 0; i < 20 && Send(chunked, chunk); ++i) {
        }
        QVERIFY(ClosedWithin(chunked, 5000));
        close(chunked);
        // Exactly at the cap is taken.
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", std::string(64 << 10, 'x')))), 201);
        // Of the four requests only the last, exactly at the cap, reached the handler.
        QCOMPARE(receivedCount(), std::size_t(1));
    }

    void largeHeaderBlocksAreRefused() {
        HttpListener listener(recorder());
        listener.start("127.0.0.1", 0);
        // 9 KiB in one header is refused and 7 KiB below is taken, so the limit for the whole
        // block is held between the two.
        const std::string over = "X-Filler: " + std::string(9 << 10, 'h') + "\r\n";
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", "x", over))), 431);
        // Past what a connection's memory holds, the server's own refusal or a closed
        // connection; never the handler.
        const std::string far = "X-Filler: " + std::string(40 << 10, 'h') + "\r\n";
        // Status 0 means the connection ended without an HTTP answer, which is accepted here as
        // well as any 4xx.
        const int status = StatusOf(Exchange(listener.port(), Post("/", "x", far)));
        QVERIFY2(status == 0 || (status >= 400 && status < 500),
                 qPrintable(QString::number(status)));
        const std::string under = "X-Filler: " + std::string(7 << 10, 'h') + "\r\n";
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", "x", under))), 201);
        QCOMPARE(receivedCount(), std::size_t(1));
    }

    void onlyPostIsTaken() {
        HttpListener listener(recorder(), {}, "quillcast listen: taking pings for 2 blogs");
        listener.start("127.0.0.1", 0);
        // GET on / is answered with the status text given to the constructor, plus a line end, and
        // doesn't go through the handler.
        const std::string status =
            Exchange(listener.port(), "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        QCOMPARE(StatusOf(status), 200);
        QCOMPARE(BodyOf(status), std::string("quillcast listen: taking pings for 2 blogs\n"));
        // GET is refused on any path but /, so the first of these differs from the request above
        // by its path alone.
        for (const char* request :
             {"GET /other HTTP/1.1\r\n", "PUT / HTTP/1.1\r\n", "DELETE /changed HTTP/1.1\r\n"}) {
            const std::string answer = Exchange(
                listener.port(),
                std::string(request) + "Host: h\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            QCOMPARE(StatusOf(answer), 405);
            QVERIFY(answer.find("\r\nAllow: POST\r\n") != std::string::npos);
        }
        QCOMPARE(receivedCount(), std::size_t(0));
    }

    // Half a request waits for its time-out without holding up a whole one beside it.
    void aSlowSenderHoldsNobodyUp() {
        HttpListener listener(recorder());
        listener.start("127.0.0.1", 0);
        const int slow = Connect(listener.port());
        // Promises 100 bytes and sends 10, so the server has to keep waiting for the rest.
        Send(slow, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nhalf of it");
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", "real ping"))), 201);
        QVERIFY(!ClosedWithin(slow, 0)); // still waiting for the rest
        // The half request is not handed over; only the whole one counts.
        QCOMPARE(receivedCount(), std::size_t(1));
        close(slow);
    }

    // An answer given later, from another thread: its connection waits while others are
    // answered. One that never comes is answered 503 by stop(), and one given after is dropped.
    void answersComeLaterFromAnotherThread() {
        // Guards replies, which the handler fills on a server thread while the test reads its
        // size.
        std::mutex mutex;
        std::vector<ListenServer::Reply> replies;
        // This form of handler gets a Reply to call when the answer is ready. /now calls it at
        // once, inside the handler; any other path stores it and returns, leaving its connection
        // waiting.
        HttpListener listener(
            [&](const ReceivedRequest& request, ListenServer::Reply reply) {
                if (request.path == "/now")
                    return reply(ListenAnswer{200, "text/plain", "now"});
                std::lock_guard<std::mutex> hold(mutex);
                replies.push_back(std::move(reply));
            },
            {});
        listener.start("127.0.0.1", 0, false);
        const std::uint16_t port = listener.port();
        const auto waitingReplies = [&] {
            std::lock_guard<std::mutex> hold(mutex);
            return replies.size();
        };
        std::string later;
        // Exchange blocks until the answer comes, so it runs on a thread of its own; later is read
        // only after join().
        std::thread client([&] { later = Exchange(port, Post("/later", "x")); });
        // Waits until the server has handed the request over, since replies[0] doesn't exist
        // before that.
        QTRY_COMPARE(waitingReplies(), std::size_t(1));
        QCOMPARE(BodyOf(Exchange(port, Post("/now", "y"))), std::string("now"));
        // /now is finished and /later still waits, which leaves one.
        QCOMPARE(listener.requestsInProgress(), 1);
        // The reply is given from a third thread, neither the server's nor the client's.
        std::thread([&] { replies[0](ListenAnswer{202, "text/plain", "later"}); }).join();
        client.join();
        QCOMPARE(StatusOf(later), 202);
        QCOMPARE(BodyOf(later), std::string("later"));

        std::string never;
        std::thread unanswered([&] { never = Exchange(port, Post("/never", "z")); });
        QTRY_COMPARE(waitingReplies(), std::size_t(2));
        // Gives the open request 200 ms, then answers 503 in its place, so the client isn't left
        // hanging.
        listener.stop(std::chrono::milliseconds(200));
        unanswered.join();
        QCOMPARE(StatusOf(never), 503);
        // The kept Reply may still be called after stop(); it must neither send anything nor
        // change the count.
        replies[1](ListenAnswer{200, "text/plain", "too late"});
        QCOMPARE(listener.requestsInProgress(), 0);
    }

    // No more than 64 connections are held at once; idle ones are dropped after the time-out,
    // and then a request is answered.
    void idleConnectionsAreCappedAndDropped() {
        ListenerLimits limits;
        // One second keeps the test short, yet is longer than the 700 ms of sampling below, so the
        // first connections are still held while they are counted.
        limits.idleTimeoutSeconds = 1;
        HttpListener listener(recorder(), limits);
        listener.start("127.0.0.1", 0);
        std::vector<int> idle;
        // Six more than the cap. Connecting can succeed for these too, because the system
        // completes connections before the server accepts them.
        for (int i = 0; i < 70; ++i)
            idle.push_back(Connect(listener.port()));
        // The server holds 64 of them; the others wait, unaccepted or closed.
        unsigned most = 0;
        // The count climbs while connections are accepted, so the highest value seen is kept. It
        // must be exactly 64: less would mean a lower cap, more would mean none.
        for (QDeadlineTimer sampling(700); !sampling.hasExpired();) {
            most = std::max(most, listener.connectionCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QCOMPARE(most, 64u);
        // Connections left waiting may be accepted only when others are dropped, and then have
        // their own second to run, hence the generous 10 s for each.
        for (const int fd : idle)
            QVERIFY2(ClosedWithin(fd, 10000), "an idle connection was kept past its time-out");
        for (const int fd : idle)
            close(fd);
        QCOMPARE(StatusOf(Exchange(listener.port(), Post("/", "after"))), 201);
    }

    // As systemd passes a socket: at descriptor 3, with LISTEN_FDS=1 and LISTEN_PID naming the
    // process. In a child process, whose descriptor 3 may be given over.
    void aSocketPassedBySystemdIsServed() {
        const int passed = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in address is still 0, so the system picks one; getsockname reads it back
        // below.
        QCOMPARE(bind(passed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The socket listens before the fork, so a connection made before the child is ready waits
        // in the queue and isn't refused.
        QCOMPARE(listen(passed, 16), 0);
        socklen_t length = sizeof address;
        getsockname(passed, reinterpret_cast<sockaddr*>(&address), &length);
        const std::uint16_t port = ntohs(address.sin_port);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // When the socket is already descriptor 3 it is left alone: dup2 would do nothing, and
            // the close after it would lose the socket.
            if (passed != 3) {
                dup2(passed, 3);
                close(passed);
            }
            setenv("LISTEN_FDS", "1", 1);
            // Set after the fork, because it must name the child's own process id.
            setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
            std::atomic_bool served{false};
            HttpListener listener([&served](const ReceivedRequest&) {
                served = true;
                return ListenAnswer{200, "text/plain", "from the passed socket"};
            });
            try {
                // The same port: binding it here would fail, so an answer means the passed
                // socket serves.
                listener.start("127.0.0.1", port);
            } catch (...) {
                // The child leaves by _exit, so that it doesn't go on with the rest of the tests
                // or run the parent's exit handlers. The codes tell the failures apart: 2 for a
                // start that threw, 3 for the wrong socket, 4 for no request.
                _exit(2);
            }
            // LISTEN_FDS must be gone from the environment after start, so that nothing later
            // takes the descriptor for its own.
            if (!listener.fromSystemd() || listener.port() != port || getenv("LISTEN_FDS"))
                _exit(3);
            // Up to 1000 waits of 10 ms, about 10 s, for the parent's request.
            for (int i = 0; i < 1000 && !served; ++i)
                usleep(10000);
            // served is set before the handler returns its answer, so the listener is given up to
            // 2 s to send it before the process ends.
            listener.stop(std::chrono::seconds(2));
            _exit(served ? 0 : 4);
        }
        // Only the child's copy keeps the socket open now. If the child died early, the parent
        // would get a refusal or a reset and not wait on a queue nobody serves.
        close(passed);
        const std::string answer = Exchange(port, Post("/", "ping"));
        int status = -1;
        // Collects the child, whose exit code carries its result; WIFEXITED is false if a signal
        // ended it.
        waitpid(child, &status, 0);
        QCOMPARE(BodyOf(answer), std::string("from the passed socket"));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aTakenAddressIsASentence() {
        HttpListener first(recorder());
        first.start("127.0.0.1", 0, false);
        HttpListener second(recorder());
        try {
            // The first listener still holds the port, so this start has to throw.
            second.start("127.0.0.1", first.port(), false);
            QFAIL("a port in use was taken");
        } catch (const ListenError& refused) {
            QCOMPARE(QString::fromUtf8(refused.what()),
                     QStringLiteral("Cannot listen on 127.0.0.1:%1: Address already in use")
                         .arg(first.port()));
        }
        QVERIFY_THROWS_EXCEPTION(ListenError, second.start("not an address at all", 0, false));
    }

    void anyAddressIsNotLoopback() {
        HttpListener listener(recorder());
        listener.start("0.0.0.0", 0, false);
        QVERIFY(!listener.loopback());
        QCOMPARE(listener.host(), std::string("0.0.0.0"));
    }

    // Stopped, the listener lets the answer in progress go and takes no more connections.
    void stopTakesNoMore() {
        std::atomic_bool entered{false};
        HttpListener listener([&entered](const ReceivedRequest&) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return ListenAnswer{200, "text/plain", "done"};
        });
        listener.start("127.0.0.1", 0, false);
        const std::uint16_t port = listener.port();
        std::string answer;
        std::thread client([&] { answer = Exchange(port, Post("/", "x")); });
        // stop() must be called while the handler is at work, so the test waits until it has been
        // entered; the handler's 300 ms sleep leaves time for that.
        while (!entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The 5 s allowed are well above the 300 ms the handler needs, so the answer is "done" and
        // not a 503.
        listener.stop(std::chrono::seconds(5));
        client.join();
        QCOMPARE(BodyOf(answer), std::string("done"));
        QCOMPARE(Connect(port), -1);
        listener.stop(); // a second stop changes nothing
    }
};

QTEST_GUILESS_MAIN(TestHttpListener)
#include "test_http_listener.moc"
