#!/usr/bin/env python3
"""Figures of `quillcast listen`, each beside nginx serving a static page in the same run.

Usage: bench/bench_listen.py BUILD_DIR [SECONDS] [FLOOD_SECONDS]

With wrk on loopback: pings answered per second for a listed blog (each one recorded in the
store) and for an unknown blog, and the 99th-percentile answer time while readings go on,
beside nginx's rate for a static 200 page; the listener's resident memory at rest and after a
flood of FLOOD_SECONDS (default 60); and the time from a ping to the IndexNow POST for a blog
whose sitemap lists 5,000 pages. Everything runs on 127.0.0.1: the blog and the IndexNow engine
are the tests' loopback peer, nginx runs from a temporary folder with its own configuration.
"""
import datetime
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
flood_seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
program = os.path.join(build, "src", "quillcast")
work = tempfile.mkdtemp(prefix="quillcast-bench-listen-")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(method, params):
    values = "".join(f"<param><value><string>{p}</string></value></param>" for p in params)
    return (f'<?xml version="1.0"?><methodCall><methodName>{method}</methodName>'
            f"<params>{values}</params></methodCall>")


def wrk(url, body=None, connections=32):
    """Requests per second and the 99th percentile in ms, from wrk --latency."""
    args = ["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--latency"]
    if body is not None:
        script = os.path.join(work, "post.lua")
        with open(script, "w") as lua:
            lua.write('wrk.method = "POST"\n'
                      f"wrk.body = {json.dumps(body)}\n"
                      'wrk.headers["Content-Type"] = "text/xml"\n'
                      'wrk.headers["User-Agent"] = "WordPress/6.1; bench"\n')
        args += ["-s", script]
    out = subprocess.run(args + [url], capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, float(p99.group(1)) * scale, int(errors.group(1)) if errors else 0


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def start_nginx():
    folder = os.path.join(work, "nginx")
    os.makedirs(os.path.join(folder, "logs"))
    with open(os.path.join(folder, "index.html"), "w") as page:
        page.write("ok\n")
    port = free_port()
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as c:
        c.write(f"""daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/logs/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {folder}/body; proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi; uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  server {{ listen 127.0.0.1:{port}; root {folder}; }}
}}
""")
    process = subprocess.Popen(["nginx", "-c", conf, "-p", folder], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return process, port


def start_peer(site):
    peer = subprocess.Popen([sys.executable, os.path.join(root, "tests/peers/loopback_peer.py"),
                             os.path.join(work, "requests.jsonl"), site],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return peer, int(peer.stdout.readline().split()[0])


def write_site(site, base, pages):
    """A sitemap of PAGES pages dated ten days ago, and one page of today: a first reading
    finds that one new."""
    old = (datetime.datetime.utcnow() - datetime.timedelta(days=10)).strftime("%Y-%m-%dT%H:%M:%SZ")
    now = datetime.datetime.utcnow().strftime("%Y-%m-%dT%H:%M:%SZ")
    with open(os.path.join(site, "new"), "w") as page:
        page.write("<html><head><title>New</title></head></html>")
    with open(os.path.join(site, "sitemap.xml"), "w") as sitemap:
        sitemap.write('<?xml version="1.0"?>\n'
                      '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n')
        for i in range(pages - 1):
            sitemap.write(f"<url><loc>{base}/p/{i}</loc><lastmod>{old}</lastmod></url>\n")
        sitemap.write(f"<url><loc>{base}/new</loc><lastmod>{now}</lastmod></url>\n</urlset>\n")


def settings(home, engine, interval):
    folder = os.path.join(home, "config", "quillcast")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quillcast.ini"), "w") as ini:
        ini.write(f"[endpoints]\nlist=@Invalid()\n[channels]\nindexNowKey=benchkey-1234\n"
                  f"indexNowEngine={engine}\n[listen]\nreadingInterval={interval}\n")


def start_listener(home, blog):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"))
    process = subprocess.Popen([program, "listen", "--address", "127.0.0.1:0", blog], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
    # The rest of its output is read and dropped, so that the pipe never fills.
    subprocess.Popen(["cat"], stdin=process.stdout, stdout=subprocess.DEVNULL)
    return process, port


def indexnow_posts():
    try:
        with open(os.path.join(work, "requests.jsonl")) as log:
            return [json.loads(line) for line in log
                    if '"POST"' in line and "/indexnow" in line]
    except OSError:
        return []


def main():
    if not shutil.which("wrk") or not shutil.which("nginx"):
        sys.exit("bench_listen needs wrk and nginx (Debian packages wrk, nginx)")
    site = os.path.join(work, "site")
    os.makedirs(site)
    peer, peer_port = start_peer(site)
    base = f"http://127.0.0.1:{peer_port}"
    write_site(site, base, 5000)
    nginx, nginx_port = start_nginx()
    try:
        # The time from a ping to the IndexNow POST, on a first reading of 5,000 pages.
        home = os.path.join(work, "first")
        settings(home, base, 60)
        listener, port = start_listener(home, base + "/")
        sent = time.time()
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-d",
                        call("weblogUpdates.ping", ["Bench", base + "/"]),
                        f"http://127.0.0.1:{port}/ping"], check=True)
        while not indexnow_posts() and time.time() - sent < 120:
            time.sleep(0.01)
        posts = indexnow_posts()
        to_notice = posts[0]["time"] - sent if posts else float("nan")
        listener.terminate()
        listener.wait()

        # Rates, with readings going on all along (one a second at most).
        home = os.path.join(work, "flood")
        settings(home, base, 1)
        listener, port = start_listener(home, base + "/")
        url = f"http://127.0.0.1:{port}/quillcast-ping"
        time.sleep(1)
        rest = rss_kib(listener.pid)
        nginx_rate, nginx_p99, _ = wrk(f"http://127.0.0.1:{nginx_port}/index.html")
        listed = call("weblogUpdates.extendedPing", ["Bench", base + "/", base + "/feed"])
        unknown = call("weblogUpdates.ping", ["Other", "http://other.invalid/"])
        listed_rate, listed_p99, listed_errors = wrk(url, listed)
        unknown_rate, unknown_p99, _ = wrk(url, unknown)
        # Memory: a flood of listed pings for a minute, against memory at rest.
        global seconds
        seconds, short = flood_seconds, seconds
        wrk(url, listed)
        seconds = short
        time.sleep(2)
        flooded = rss_kib(listener.pid)
        listener.terminate()
        status = listener.wait(timeout=30)

        print(f"nginx static page           {nginx_rate:10.0f} req/s   p99 {nginx_p99:7.2f} ms")
        print(f"listen, listed (recorded)   {listed_rate:10.0f} req/s   p99 {listed_p99:7.2f} ms"
              f"   {listed_rate / nginx_rate:5.2f} x nginx (goal >= 0.25)"
              + (f"   {listed_errors} not 2xx" if listed_errors else ""))
        print(f"listen, unknown (refused)   {unknown_rate:10.0f} req/s   p99 {unknown_p99:7.2f} ms"
              f"   {unknown_rate / nginx_rate:5.2f} x nginx (goal >= 0.5)")
        print(f"p99 while readings go on    {listed_p99:7.2f} ms (goal < 50 ms)")
        print(f"memory at rest              {rest:7d} KiB")
        print(f"memory after {flood_seconds:3d} s of flood   {flooded:7d} KiB"
              f"   {flooded / rest:5.2f} x at rest (goal: flat)")
        print(f"ping to IndexNow POST, 5,000-page sitemap   {to_notice * 1000:7.0f} ms")
        print(f"listener's exit status at SIGTERM           {status}")
    finally:
        nginx.terminate()
        nginx.wait()
        peer.stdin.close()
        peer.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
