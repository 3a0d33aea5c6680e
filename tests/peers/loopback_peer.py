#!/usr/bin/env python3
"""A loopback stand-in for ping endpoints and web ping services, started by the tests.

Listens on 127.0.0.1 at a free port and prints "PORT DEAD_PORT STALL_PORT" on its first line,
where DEAD_PORT is bound but never listens, so connections to it are refused, and STALL_PORT
takes connections but never says a word, so a TLS handshake with it stalls. Every request is
appended as one JSON line to the log file given as the first argument.

XML-RPC requests (a POST whose body Python's own xmlrpc parses) are answered by path prefix:
  /flerror  flerror true, "No URL to ping"      /fault    fault 4, "Too many parameters"
  /notfound 404 with an HTML page               /padded   the answer wrapped in blank lines
  /big      a body of 2 MiB                      /slow     answers after 3 s
  /redirectNNN  status NNN with Location /RPC2
  /redirectstall  307 to https://127.0.0.1:STALL_PORT/RPC2
  /manyheaders  100 KiB of headers            /longheader  one header line of 200 KiB
  /trailers  a chunked answer followed by trailers without end
  /badstatus  a first line that is not HTTP
  anything else: flerror false, "Thanks for the ping."
  /rate429  status 429 with Retry-After: 120     /slowdown flerror true, "Please, one ping every 30 minutes."

Notices and pages:
  POST .../indexnow (optionally /eNNN/indexnow)  an IndexNow engine: checks the JSON body (host,
      key, urlList whose addresses are on host, with its port), answers 400 InvalidRequestParameters when it
      is wrong, else status NNN (200 by default) with {"code": ...} for an error status
  POST /hubNNN  a WebSub hub: checks hub.mode=publish and hub.url, answers 400 when they are
      wrong, else NNN: 204 empty, 400 "Bad feed URL" and a second line, others empty
  GET /blog/relative, /blog/absolute, /blog/none  pages with a relative feed link, an absolute
      one (after a link that is not a feed), and none
  GET /NAME.txt  the text "goodkey-1234" and a line break
Other requests are answered with a small HTML page; a path beginning /sNNN gets status NNN.

Redirects, pages read for their feed, key files (answered before everything above):
  /hop/NNN/REST  any method: status NNN with Location /REST (REST may hop again)
  /hopto/NNN?URL  status NNN with Location URL (percent-decoded)
  /page/base, /page/comment  a relative feed link under <base href="/other/dir/">; a link in
      an HTML comment before the real one (/new.xml)
  /page/large  the feed link in the head, then 2 MiB of body
  /page/headless  a feed link and 2 MiB of text, no </head>      /page/slow  answers after 3 s
  /page/latetail  the head at once, the rest of the page 2 s later
  GET /keyNNN-REST.txt  status NNN; with 200, the body "other text"
  GET /fresh  304 to a request with If-None-Match or If-Modified-Since, whatever they say; else
      200 with a page

A blog's files: with a folder as the second argument, every GET is answered from that folder
(see the block "A blog's files" below); a file .validators there turns on ETag, Last-Modified,
304 answers and gzip (see site_switches).
"""
import email.utils
import gzip
import hashlib
import json
import os
import re
import socket
import socketserver
import urllib.parse
import sys
import threading
import time
import xmlrpc.client
from http.server import BaseHTTPRequestHandler, HTTPServer, ThreadingHTTPServer

log_path = sys.argv[1]
log_lock = threading.Lock()
stall_port = 0


# Opened once for the peer's life: opening and closing it for each request was a good part of
# the peer's own time, which a benchmark against it counts for both sides.
log_file = open(log_path, "a", encoding="utf-8")


def record(entry):
    line = json.dumps(entry) + "\n"
    with log_lock:
        log_file.write(line)
        log_file.flush()


# ---- A blog's files, for the tests that read a blog's sitemaps and feeds ----------------------
# With a folder as the second argument, every GET is answered with the file at its path in that
# folder (robots.txt and the sitemaps sit at a site's root, so the root is the folder's): 200
# with the file's bytes as they are (a .gz is sent as application/gzip, not decoded by the
# client), or 404 when there is none. Files are read at each request, so a test may change
# them between readings. A file PATH.status (a status) beside PATH answers a request for PATH
# with that status instead; a file PATH.headers ("Name: value" lines) adds its headers to the
# answer for PATH, so "301" in PATH.status and "Location: URL" in PATH.headers redirect it; a
# file .hosts redirects whole host names (see answer_site).
site_root = os.path.realpath(sys.argv[2]) if len(sys.argv) > 2 else None
site_types = {".xml": "application/xml", ".gz": "application/gzip", ".txt": "text/plain",
              ".rss": "application/rss+xml", ".atom": "application/atom+xml"}


def answer_site(handler):
    path = urllib.parse.unquote(handler.path.split("?", 1)[0])
    # Many blogs from one peer: a request for NAME.localhost (which libcurl takes for 127.0.0.1
    # without asking a resolver) is answered from the folder NAME.localhost at the root, when
    # there is one.
    site_root = site_root_for(handler.headers.get("Host", ""))
    local = os.path.realpath(os.path.join(site_root, path.lstrip("/")))
    # A file .hosts at the root, lines "FROM_HOST TO_BASE": a request whose Host header is
    # FROM_HOST is redirected (301) to TO_BASE followed by its path, as a site that moved to
    # another host name answers. PATH.status holds a status: the answer has it, with a small
    # HTML page.
    hosts = os.path.join(site_root, ".hosts")
    if os.path.isfile(hosts):
        with open(hosts, encoding="utf-8") as file:
            for line in file:
                parts = line.split()
                if len(parts) == 2 and handler.headers.get("Host") == parts[0]:
                    handler.send_response(301)
                    handler.send_header("Location", parts[1] + handler.path)
                    handler.send_header("Content-Length", "0")
                    handler.end_headers()
                    return
    extra = []
    inside = local.startswith(site_root + os.sep)
    if inside and os.path.isfile(local + ".headers"):
        with open(local + ".headers", encoding="utf-8") as file:
            extra = [line.rstrip("\r\n").split(":", 1) for line in file if ":" in line]
    status = local + ".status"
    if inside and os.path.isfile(status):
        with open(status, encoding="utf-8") as file:
            handler.send(int(file.read().strip()), "<html><body>Status</body></html>", "text/html",
                         extra)
        return
    if not local.startswith(site_root + os.sep) or not os.path.isfile(local):
        handler.send(404, "<html><body>Not Found</body></html>", "text/html")
        return
    with open(local, "rb") as file:
        data = file.read()
    content_type = site_types.get(os.path.splitext(local)[1], "text/html")
    switches = site_switches()
    if not switches:
        handler.send(200, data, content_type, extra)
        return
    answer_with_validators(handler, local, data, content_type, switches, extra)


def site_root_for(host):
    name = host.rsplit(":", 1)[0].lower()
    if name.endswith(".localhost") and "/" not in name and not name.startswith("."):
        folder = os.path.join(site_root, name)
        if os.path.isdir(folder):
            return os.path.realpath(folder)
    return site_root


# Validators and compression, off unless a file .validators at the root holds some of these
# words: "etag" and "last-modified" send that header with each file (the ETag a hash of its
# bytes, Last-Modified its modification time) and answer 304 to a request that names the same
# version (If-None-Match first, as HTTP says); "ignore" sends them but never answers 304, as a
# server that ignores validators; "gzip" sends the file gzip-encoded to a request that accepts
# it. With QUILLCAST_PEER_BYTES set to a file, the size of every such answer (headers and body)
# is appended to it, one number a line, for the benchmarks.
def site_switches():
    path = os.path.join(site_root, ".validators")
    if not os.path.isfile(path):
        return set()
    with open(path, encoding="utf-8") as file:
        return set(file.read().split())


def answer_with_validators(handler, local, data, content_type, switches, extra):
    etag = '"%s"' % hashlib.sha1(data).hexdigest()[:20] if "etag" in switches else None
    mtime = int(os.path.getmtime(local))
    modified = (email.utils.formatdate(mtime, usegmt=True) if "last-modified" in switches
                else None)
    unchanged = False
    if "ignore" not in switches:
        asked_tag = handler.headers.get("If-None-Match")
        asked_time = handler.headers.get("If-Modified-Since")
        if asked_tag is not None:
            unchanged = etag is not None and etag in [t.strip() for t in asked_tag.split(",")]
        elif asked_time is not None and modified is not None:
            try:
                unchanged = mtime <= email.utils.parsedate_to_datetime(asked_time).timestamp()
            except (TypeError, ValueError):
                unchanged = False
    encoded = (not unchanged and "gzip" in switches
               and "gzip" in handler.headers.get("Accept-Encoding", ""))
    body = b"" if unchanged else (gzip.compress(data, 6) if encoded else data)
    handler.send_response(304 if unchanged else 200)
    for name, value in extra:
        handler.send_header(name.strip(), value.strip())
    if not unchanged:
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
    if encoded:
        handler.send_header("Content-Encoding", "gzip")
    if etag:
        handler.send_header("ETag", etag)
    if modified:
        handler.send_header("Last-Modified", modified)
    header_bytes = sum(len(line) for line in handler._headers_buffer) + 2
    handler.end_headers()
    handler.wfile.write(body)
    bytes_log = os.environ.get("QUILLCAST_PEER_BYTES")
    if bytes_log:
        with open(bytes_log, "a", encoding="utf-8") as file:
            file.write("%d\n" % (header_bytes + len(body)))
# ---- end of a blog's files --------------------------------------------------------------------


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; with Nagle on, the body would wait for the
    # client's delayed ACK, 40 ms a request.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type, extra=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        for name, value in extra:
            self.send_header(name.strip(), value.strip())
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("latin-1"),
        }
        call = None
        if self.command == "POST" and body:
            try:
                params, method = xmlrpc.client.loads(body)
                call = (method, list(params))
            except Exception:
                call = None
        if call:
            entry["xmlrpc"] = {"method": call[0], "params": call[1]}
        record(entry)
        if answer_redirects_and_pages(self):
            return
        if site_root and self.command == "GET":
            answer_site(self)
        elif call:
            self.answer_xmlrpc()
        elif self.command == "POST" and self.path.endswith("/indexnow"):
            self.answer_indexnow(body)
        elif self.command == "POST" and self.path.startswith("/hub"):
            self.answer_hub(body)
        elif self.command == "GET" and self.path.startswith("/blog/"):
            self.answer_blog_page()
        elif self.command == "GET" and self.path.endswith(".txt"):
            self.send(200, "goodkey-1234\n", "text/plain")
        else:
            status = 200
            segment = self.path.lstrip("/").split("/", 1)[0].split("?", 1)[0]
            if len(segment) == 4 and segment[0] == "s" and segment[1:].isdigit():
                status = int(segment[1:])
            self.send(status, "<html><body><p>Status %d for %s</p></body></html>"
                      % (status, self.path), "text/html")

    def answer_indexnow(self, body):
        match = re.match(r"^/e(\d{3})/indexnow$", self.path)
        status = int(match.group(1)) if match else 200
        try:
            notice = json.loads(body.decode("utf-8"))
            host = notice["host"]
            valid = (isinstance(host, str) and isinstance(notice["key"], str)
                     and isinstance(notice["urlList"], list) and notice["urlList"]
                     and all(urllib.parse.urlsplit(u).netloc == host
                             for u in notice["urlList"])
                     and self.headers.get("Content-Type") == "application/json; charset=utf-8")
        except (ValueError, KeyError, TypeError):
            valid = False
        if not valid:
            status = 400
        codes = {400: "InvalidRequestParameters", 403: "InvalidKey",
                 422: "UrlNotMatchingHost", 429: "TooManyRequests"}
        if status in codes:
            self.send(status, json.dumps({"code": codes[status], "message": "refused"}),
                      "application/json")
        else:
            self.send(status, "", "text/plain")

    def answer_hub(self, body):
        form = urllib.parse.parse_qs(body.decode("utf-8"))
        status = int(self.path[4:7]) if self.path[4:7].isdigit() else 204
        if form.get("hub.mode") != ["publish"] or len(form.get("hub.url", [])) != 1:
            status = 400
        text = "Bad feed URL\nsee the hub's documentation" if status == 400 else ""
        self.send(status, text, "text/plain")

    def answer_blog_page(self):
        links = {
            "/blog/relative": '<link rel="alternate" type="application/rss+xml" href="feed.xml">',
            "/blog/absolute": '<link rel="stylesheet" href="/s.css">'
                              '<LINK REL="home alternate" TYPE="application/atom+xml" '
                              'HREF="http://127.0.0.1:%d/atom?a=1&amp;b=2">'
                              % self.server.server_address[1],
        }
        page = "<html><head><title>A blog</title>%s</head><body>Posts</body></html>" % (
            links.get(self.path.split("?", 1)[0], ""))
        self.send(200, page, "text/html")

    def raw(self, data):
        self.close_connection = True
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except OSError:
            pass  # the client hung up, as it should

    def answer_xmlrpc(self):
        path = self.path
        if path.startswith("/redirectstall"):
            self.send_response(307)
            self.send_header("Location", "https://127.0.0.1:%d/RPC2" % stall_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/manyheaders"):
            headers = b"".join(b"X-Filler-%d: %s\r\n" % (i, b"y" * 1000) for i in range(100))
            self.raw(b"HTTP/1.1 200 OK\r\n" + headers + b"Content-Length: 0\r\n\r\n")
            return
        if path.startswith("/longheader"):
            self.raw(b"HTTP/1.1 200 OK\r\nX-Long: " + b"y" * (200 << 10) +
                     b"\r\nContent-Length: 0\r\n\r\n")
            return
        if path.startswith("/trailers"):
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n")
            deadline = time.time() + 5
            while time.time() < deadline:
                try:
                    self.wfile.write(b"X-Trailer: " + b"t" * 1000 + b"\r\n")
                except OSError:
                    return
            return
        if path.startswith("/badstatus"):
            self.raw(b"HELLO THERE\r\n\r\n")
            return
        if path.startswith("/redirect"):
            self.send_response(int(path[9:12]))
            self.send_header("Location", "/RPC2")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/rate429"):
            self.send_response(429)
            self.send_header("Retry-After", "120")
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "17")
            self.end_headers()
            self.wfile.write(b"Too many requests")
            return
        if path.startswith("/slowdown"):
            answer = {"flerror": True, "message": "Please, one ping every 30 minutes."}
            self.send(200, xmlrpc.client.dumps((answer,), methodresponse=True), "text/xml")
            return
        if path.startswith("/slow"):
            time.sleep(3)
        if path.startswith("/notfound"):
            self.send(404, "<html><body>Not Found</body></html>", "text/html")
        elif path.startswith("/big"):
            self.send(200, b"x" * (2 << 20), "text/xml")
        elif path.startswith("/fault"):
            fault = xmlrpc.client.Fault(4, "Too many parameters")
            self.send(200, xmlrpc.client.dumps(fault, methodresponse=True), "text/xml")
        else:
            refused = path.startswith("/flerror")
            answer = {"flerror": refused,
                      "message": "No URL to ping" if refused else "Thanks for the ping."}
            text = xmlrpc.client.dumps((answer,), methodresponse=True)
            if path.startswith("/padded"):
                text = "\r\n\r\n  \t" + text + "\r\n\r\n"
            self.send(200, text, "text/xml")

    do_GET = handle_any
    do_POST = handle_any


# ---- Redirects, feed pages and key files ----------------------------------------------------

def answer_redirects_and_pages(handler):
    """Answers the paths of the block in the docstring; False for any other path."""
    path = handler.path
    hop = re.match(r"^/hop/(\d{3})(/.*)$", path)
    hopto = re.match(r"^/hopto/(\d{3})\?(.*)$", path)
    if hop or hopto:
        handler.send_response(int((hop or hopto).group(1)))
        handler.send_header("Location",
                            hop.group(2) if hop else urllib.parse.unquote(hopto.group(2)))
        handler.send_header("Content-Length", "0")
        handler.end_headers()
        return True
    key = re.match(r"^/key(\d{3})-[A-Za-z0-9-]*\.txt$", path)
    if key and handler.command == "GET":
        status = int(key.group(1))
        handler.send(status, "other text" if status == 200 else "status %d" % status,
                     "text/plain")
        return True
    if path == "/fresh" and handler.command == "GET":
        if handler.headers.get("If-None-Match") or handler.headers.get("If-Modified-Since"):
            handler.send_response(304)
            handler.send_header("ETag", '"fresh"')
            handler.end_headers()
        else:
            handler.send(200, "<html><body>The whole page</body></html>", "text/html",
                         [("ETag", '"fresh"')])
        return True
    if not path.startswith("/page/") or handler.command != "GET":
        return False
    feed = '<link rel="alternate" type="application/rss+xml" href="%s">'
    filler = "<p>" + "x" * (2 << 20) + "</p>"
    pages = {
        "/page/base": '<head><base href="/other/dir/">%s</head><body></body>'
                      % (feed % "feed.xml"),
        "/page/comment": "<head><!-- %s --><!--x-->%s</head><body></body>"
                         % (feed % "/old.xml", feed % "/new.xml"),
        "/page/large": "<head>%s</HEAD><body>%s</body>" % (feed % "/large.xml", filler),
        "/page/headless": "%s%s" % (feed % "/headless.xml", filler),
        "/page/slow": "<head>%s</head>" % (feed % "/slow.xml"),
    }
    if path == "/page/slow":
        time.sleep(3)
    if path == "/page/latetail":
        head = ("<html><head>%s</head><body>" % (feed % "/latetail.xml")).encode()
        tail = b"<p>late</p></body></html>"
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html")
        handler.send_header("Content-Length", str(len(head) + len(tail)))
        handler.end_headers()
        handler.wfile.write(head)
        handler.wfile.flush()
        time.sleep(2)
        try:
            handler.wfile.write(tail)
        except OSError:
            pass  # the reader had what it wanted and left
        return True
    page = pages.get(path)
    if page is None:
        return False
    handler.send(200, "<html>%s</html>" % page, "text/html")
    return True


# --- The command's pacing and terminal safety -------------------------------------------------
# Each log line's "time" is when the request had fully arrived. Added paths:
#   /delayNNN...   XML-RPC answered as anywhere else, but after NNN ms
#   POST /hubesc   a WebSub hub that refuses with terminal escape codes in its text


def answer_xmlrpc_after_delay(self, answer=Handler.answer_xmlrpc):
    match = re.match(r"^/delay(\d+)", self.path)
    if match:
        time.sleep(int(match.group(1)) / 1000.0)
    answer(self)


def answer_hub_with_escapes(self, body, answer=Handler.answer_hub):
    if not self.path.startswith("/hubesc"):
        answer(self, body)
        return
    text = "\x1b[31mRefused\x1b[0m \x1b]0;title\x07 feed \u202egnp.exe\u009b31m"
    self.send(400, text, "text/plain; charset=utf-8")


Handler.answer_xmlrpc = answer_xmlrpc_after_delay
Handler.answer_hub = answer_hub_with_escapes
# --- end of the command's block ---------------------------------------------------------------


# --- The window's notices beside it -----------------------------------------------------------
#   POST /delayNNN/indexnow   an IndexNow engine as above, answering after NNN ms


def answer_indexnow_after_delay(self, body, answer=Handler.answer_indexnow):
    match = re.match(r"^/delay(\d+)/indexnow$", self.path)
    if match:
        time.sleep(int(match.group(1)) / 1000.0)
    answer(self, body)


Handler.answer_indexnow = answer_indexnow_after_delay
# --- end of the window's block ----------------------------------------------------------------


class Server(ThreadingHTTPServer):
    # The command connects to several endpoints at once; with the default backlog of five, a
    # sixth connection waits a second for the retransmitted SYN.
    request_queue_size = 64


class ForkingServer(socketserver.ForkingMixIn, HTTPServer):
    """One process per connection, for the benchmarks: a client that keeps several connections
    open is then not held back by one interpreter serving them all in turn. The request log is
    opened for appending, so each process's lines land whole."""
    request_queue_size = 64
    # A client keeps up to 64 connections open per thread, one per host it reads; with the
    # default of 40 children the 41st host would wait for one of them to close.
    max_children = 256


def main():
    forking = os.environ.get("QUILLCAST_PEER_FORKING") == "1"
    server = (ForkingServer if forking else Server)(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    dead = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    dead.bind(("127.0.0.1", 0))
    global stall_port
    stall = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    stall.bind(("127.0.0.1", 0))
    stall.listen(16)
    stall_port = stall.getsockname()[1]
    print(server.server_address[1], dead.getsockname()[1], stall_port, flush=True)
    # Stop when the test that started us goes away.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
