#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for Search Console and its OAuth token endpoint, on 127.0.0.1.

Usage: search_console_peer.py FOLDER

FOLDER holds public.pem (the public half of the test's key pair) and expect.json
({"client_email", "private_key_id"}). answers.json, read at every request when it is there,
sets what the stand-in answers: {"token": [STATUS, BODY]} refuses every assertion,
{"expires_in": N} sets the lifetime of the tokens it gives, {"PUT": [STATUS, BODY]} and
{"GET": [STATUS, BODY]} answer the API (default: 204 to a PUT, a status to a GET), and
{"delay": {"METHOD": SECONDS}} holds each answer to a request of that method for so long.

POST /token checks the assertion as Google does: three base64url parts, RS256 in the header with
the key's id, the signature (with the openssl command line and public.pem), iss, scope, aud
(this very address), and an hour between iat and exp, iat within a minute of now. It answers an
access token that it made up.

PUT and GET /webmasters/v3/sites/SITE/sitemaps/FEEDPATH check the bearer token (one this
stand-in gave and not yet expired), that SITE and FEEDPATH are percent-encoded whole (no ':' or
'/' left in them), and that a PUT has no body.

Prints the port, then serves until standard input closes. Every request is appended to
FOLDER/requests.jsonl as {"method", "path", "problem"} ("problem" empty when the request passed
every check), with "property" and "sitemap" for the API and "token" for a token it gave.
"""

import base64
import json
import os
import secrets
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
SCOPE = "https://www.googleapis.com/auth/webmasters"
API = "/webmasters/v3/sites/"
TOKENS = {}  # token -> expiry (seconds since the epoch)
LOCK = threading.Lock()


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def answers():
    try:
        with open(os.path.join(FOLDER, "answers.json")) as file:
            return json.load(file)
    except FileNotFoundError:
        return {}


def expected():
    with open(os.path.join(FOLDER, "expect.json")) as file:
        return json.load(file)


def signature_holds(signed, signature):
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "data")
        sig = os.path.join(folder, "sig")
        with open(data, "wb") as file:
            file.write(signed)
        with open(sig, "wb") as file:
            file.write(signature)
        done = subprocess.run(
            ["openssl", "dgst", "-sha256", "-verify", os.path.join(FOLDER, "public.pem"),
             "-signature", sig, data], capture_output=True)
        return done.returncode == 0


def assertion_problem(assertion, audience):
    parts = assertion.split(".")
    if len(parts) != 3:
        return "the assertion is not three parts"
    header = json.loads(b64url(parts[0]))
    claims = json.loads(b64url(parts[1]))
    want = expected()
    if header.get("alg") != "RS256" or header.get("typ") != "JWT":
        return "the header is not RS256 JWT: %r" % header
    if header.get("kid") != want["private_key_id"]:
        return "the header names another key: %r" % header.get("kid")
    if not signature_holds((parts[0] + "." + parts[1]).encode(), b64url(parts[2])):
        return "the signature does not hold"
    if claims.get("iss") != want["client_email"]:
        return "iss is %r" % claims.get("iss")
    if claims.get("scope") != SCOPE:
        return "scope is %r" % claims.get("scope")
    if claims.get("aud") != audience:
        return "aud is %r, not %r" % (claims.get("aud"), audience)
    iat, exp = claims.get("iat"), claims.get("exp")
    if not isinstance(iat, int) or not isinstance(exp, int) or exp - iat != 3600:
        return "the assertion does not last an hour: iat %r, exp %r" % (iat, exp)
    if abs(iat - time.time()) > 60:
        return "iat is not now: %r" % iat
    return ""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, record):
        data = body.encode() if isinstance(body, str) else body
        time.sleep(answers().get("delay", {}).get(record["method"], 0))
        # Logged before the answer goes, so that a client that has its answer finds it logged.
        record["status"] = status
        with LOCK, open(os.path.join(FOLDER, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_POST(self):
        record = {"method": "POST", "path": self.path, "problem": ""}
        form = urllib.parse.parse_qs(self.body().decode())
        if self.path != "/token":
            return self.answer(404, "{}", record)
        given = answers()
        if form.get("grant_type") != ["urn:ietf:params:oauth:grant-type:jwt-bearer"]:
            record["problem"] = "grant_type is %r" % form.get("grant_type")
        else:
            audience = "http://%s/token" % self.headers.get("Host")
            record["problem"] = assertion_problem(form.get("assertion", [""])[0], audience)
        if record["problem"]:
            return self.answer(400, json.dumps({"error": "invalid_grant",
                                                "error_description": record["problem"]}), record)
        if "token" in given:
            return self.answer(given["token"][0], given["token"][1], record)
        token = "ya29.standin-" + secrets.token_hex(16)
        lifetime = given.get("expires_in", 3600)
        with LOCK:
            TOKENS[token] = time.time() + lifetime
        record["token"] = token
        self.answer(200, json.dumps({"access_token": token, "expires_in": lifetime,
                                     "token_type": "Bearer"}), record)

    def api(self, method):
        record = {"method": method, "path": self.path, "problem": ""}
        body = self.body()
        rest = self.path[len(API):] if self.path.startswith(API) else ""
        site, _, feed = rest.partition("/sitemaps/")
        if not site or not feed:
            return self.answer(404, "{}", record)
        if ":" in site + feed or "/" in site + feed:
            record["problem"] = "the path is not percent-encoded whole"
        record["property"] = urllib.parse.unquote(site)
        record["sitemap"] = urllib.parse.unquote(feed)
        authorization = self.headers.get("Authorization", "")
        token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else ""
        with LOCK:
            expiry = TOKENS.get(token)
        if expiry is None or expiry < time.time():
            record["problem"] = "no valid bearer token"
            return self.answer(401, json.dumps({"error": {"code": 401, "message": "stand-in: "
                                                          + record["problem"]}}), record)
        if method == "PUT" and body:
            record["problem"] = "a PUT with a body"
        if record["problem"]:
            return self.answer(400, json.dumps({"error": {"message": record["problem"]}}),
                               record)
        given = answers()
        if method in given:
            return self.answer(given[method][0], given[method][1], record)
        if method == "PUT":
            return self.answer(204, "", record)
        self.answer(200, json.dumps({
            "path": record["sitemap"], "lastSubmitted": "2026-12-14T08:00:00.000Z",
            "lastDownloaded": "2026-12-14T09:30:00.000Z", "isPending": False,
            "isSitemapsIndex": False, "warnings": "1", "errors": "0",
            "contents": [{"type": "web", "submitted": "12", "indexed": "10"}]}), record)

    def do_PUT(self):
        self.api("PUT")

    def do_GET(self):
        self.api("GET")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


main()
