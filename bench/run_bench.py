#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure beside its reference.

Usage: bench/run_bench.py BUILD_DIR [startup|command|store|sitemap|pages|changed|schedule|poll|crawls]

crawls makes a 256 MiB nginx log; QUILLCAST_BENCH_LOG_MIB=1024 makes it 1 GiB.
"""
import contextlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
bench = os.path.join(build, "bench")
env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
           QT_LOGGING_RULES="default.warning=false")


@contextlib.contextmanager
def loopback_peer(home, forking=False, site=None, extra_env=None):
    """The tests' loopback peer, logging into HOME; yields its port, its dead port and its
    stall port, and stops it after. A forking peer serves each connection in a process of its
    own, so that it measures the clients rather than its own interpreter. With SITE, a folder,
    it serves that folder's files to GETs."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    peer_env = dict(os.environ, QUILLCAST_PEER_FORKING="1" if forking else "0",
                    **(extra_env or {}))
    peer = subprocess.Popen([sys.executable, os.path.join(root, "tests/peers/loopback_peer.py"),
                             os.path.join(home, "requests.jsonl")] + ([site] if site else []),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            env=peer_env)
    try:
        yield tuple(int(field) for field in peer.stdout.readline().split())
    finally:
        peer.stdin.close()
        peer.wait()


def webengine_children(pid):
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and "WebEngine" in name:
            count += 1
    return count


# The remembered settings, blog list and store of pings that the window uses.
state = tempfile.mkdtemp(prefix="quillcast-bench-")


def startup(mode, environment):
    started = time.perf_counter()
    child = subprocess.Popen([os.path.join(bench, "bench_startup"), mode, state],
                             stdout=subprocess.PIPE, env=environment, text=True)
    child.stdout.readline()
    shown = (time.perf_counter() - started) * 1000
    chromium = webengine_children(child.pid)
    rss = int(child.stdout.readline().split()[1])
    child.wait()
    return shown, rss, chromium


def start_xvfb():
    """A private X server, for figures that the offscreen platform would hide."""
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"], stdout=subprocess.PIPE, text=True)
    return server, ":" + server.stdout.readline().strip()


def compare_startup(platform, environment):
    if not os.path.exists(os.path.join(state, "quillcast.db")):
        subprocess.run([os.path.join(bench, "bench_startup"), "prepare", state], env=env,
                       check=True)
    runs = 9
    figures = {"bare": [], "quillcast": []}
    startup("bare", environment)  # warm the file cache
    startup("quillcast", environment)
    for _ in range(runs):
        for mode in figures:
            figures[mode].append(startup(mode, environment))
    print(f"Start-up to the first shown window on {platform}, median of {runs} runs each:")
    medians = {}
    for mode, rows in figures.items():
        ms = statistics.median(r[0] for r in rows)
        rss = statistics.median(r[1] for r in rows) / 1024
        chromium = max(r[2] for r in rows)
        medians[mode] = (ms, rss)
        print(f"  {mode:10s} {ms:7.1f} ms   peak memory {rss:6.1f} MiB   Chromium processes {chromium}")
    print(f"  ratio      {medians['quillcast'][0] / medians['bare'][0]:7.2f} time   "
          f"{medians['quillcast'][1] / medians['bare'][1]:5.2f} memory   (target at most 1.2 each)")
    # The runs alternate, so each round's pair shared the machine's load of the moment.
    rounds = [(q[0] / b[0], q[1] / b[1]) for b, q in zip(figures["bare"], figures["quillcast"])]
    print(f"  spread     {min(r[0] for r in rounds):.2f}-{max(r[0] for r in rounds):.2f} time   "
          f"{min(r[1] for r in rounds):.2f}-{max(r[1] for r in rounds):.2f} memory   "
          f"(lowest-highest ratio of the {runs} rounds)")


def timed(command, environment):
    """Wall time in ms and peak resident memory in MB of one command."""
    started = time.perf_counter()
    child = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = (time.perf_counter() - started) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed" % command[0])
    return elapsed, usage.ru_maxrss / 1024


def compare_command():
    """quillcast ping over 1,000 blogs and 9 loopback endpoints, beside the curl command line
    making the same 9,000 POSTs in one process."""
    program = os.path.join(build, "src", "quillcast")
    with tempfile.TemporaryDirectory() as home:
        with loopback_peer(home, forking=True) as (port, _, stall):
            entries = ["127.0.0.1:%d/RPC2/%d" % (port, i) for i in range(9)]
            os.makedirs(os.path.join(home, "config", "quillcast"))
            with open(os.path.join(home, "config", "quillcast", "quillcast.ini"), "w") as ini:
                ini.write("[endpoints]\nlist=%s\n" % ", ".join(entries))
            blogs = os.path.join(home, "blogs.txt")
            with open(blogs, "w") as listing:
                listing.write("".join("blog%d.example.com\n" % i for i in range(1000)))
            body = ('<?xml version="1.0"?>\r\n<methodCall>\r\n<methodName>weblogUpdates.ping'
                    '</methodName>\r\n<params>\r\n<param>\r\n<value>blog.example.com</value>'
                    '\r\n</param>\r\n<param>\r\n<value>http://blog.example.com</value>\r\n'
                    '</param>\r\n</params>\r\n</methodCall>\r\n')
            config = os.path.join(home, "curl.conf")
            with open(config, "w") as conf:
                conf.write("next\n".join(
                    'url = "http://%s"\nheader = "Content-Type: text/xml"\n'
                    'data-binary = "@%s"\nsilent\noutput = /dev/null\n'
                    % (entry, os.path.join(home, "body.xml"))
                    for _ in range(1000) for entry in entries))
            with open(os.path.join(home, "body.xml"), "w", newline="") as out:
                out.write(body)
            environment = dict(env, XDG_CONFIG_HOME=os.path.join(home, "config"),
                               XDG_DATA_HOME=os.path.join(home, "data"))
            ours, ours_mb = timed([program, "ping", "--interval", "0", "--list", blogs],
                                  environment)
            reference, reference_mb = timed(["curl", "-K", config], environment)
            # Each connection has a process of its own at the peer, as each host would.
            two, two_mb = timed([program, "ping", "--interval", "0", "--force", "--parallel",
                                 "2", "--list", blogs], environment)
    print("quillcast ping, 1,000 blogs x 9 endpoints at loopback, --interval 0:")
    print("  quillcast ping %8.0f ms  %6.1f MB peak" % (ours, ours_mb))
    print("  curl -K        %8.0f ms  %6.1f MB peak" % (reference, reference_mb))
    print("  ratio          %8.2fx    %6.2fx" % (ours / reference, ours_mb / reference_mb))
    print("  --parallel 2   %8.0f ms  %6.1f MB peak   ratio %.2fx" % (two, two_mb,
                                                                      two / reference))


def fill_store(program, environment, entries, pings):
    """A store holding PINGS pings of the last 30 days, as a month of heavy use leaves it."""
    import sqlite3
    subprocess.run([program, "history"], env=environment, stdout=subprocess.DEVNULL, check=True)
    path = os.path.join(environment["XDG_DATA_HOME"], "quillcast", "quillcast.db")
    now = int(time.time() * 1000)
    month = 30 * 24 * 3600 * 1000 - 3600 * 1000
    targets = entries + ["rpc.example%d.com/RPC2" % i for i in range(7)]
    with sqlite3.connect(path) as db:
        db.executemany(
            "INSERT INTO pings (time, blog, target, channel, accepted, answered, status, reason,"
            " ms, source) VALUES (?, ?, ?, 'xmlrpc', ?, 1, 200, '', 120, 'command')",
            ((now - 3600 * 1000 - (i * month) // pings, "blog%d.example.com" % (i % 1000),
              targets[i % len(targets)], int(i % 5 != 0)) for i in range(pings)))
    return path


def compare_store():
    """The command with a store of 300,000 pings beside the same command with an empty store
    and beside curl: its start-up, 1,000 blogs x 9 loopback endpoints, and `targets`."""
    program = os.path.join(build, "src", "quillcast")
    with tempfile.TemporaryDirectory() as home:
        with loopback_peer(home, forking=True) as (port, _, stall):
            entries = ["127.0.0.1:%d/RPC2/%d" % (port, i) for i in range(9)]
            blogs = os.path.join(home, "blogs.txt")
            with open(blogs, "w") as listing:
                listing.write("".join("blog%d.example.com\n" % i for i in range(1000)))
            environments = {}
            for name in ("empty", "full"):
                config = os.path.join(home, name, "config")
                os.makedirs(os.path.join(config, "quillcast"))
                with open(os.path.join(config, "quillcast", "quillcast.ini"), "w") as ini:
                    ini.write("[endpoints]\nlist=%s\n" % ", ".join(entries))
                environments[name] = dict(env, XDG_CONFIG_HOME=config,
                                          XDG_DATA_HOME=os.path.join(home, name, "data"))
            path = fill_store(program, environments["full"], entries, 300000)
            size = os.path.getsize(path) / (1 << 20)
            one = [program, "ping", "--interval", "0", "--min-gap", "0", "blog0.example.com"]
            many = [program, "ping", "--interval", "0", "--min-gap", "0", "--list", blogs]
            figures = {}
            for name, environment in environments.items():
                starts = sorted(timed(one, environment) for _ in range(5))
                figures[name] = (starts[2], timed(many, environment),
                                 timed([program, "targets"], environment))
    print("the store: %d pings, %.1f MiB" % (300000, size))
    for name, (start, run, board) in figures.items():
        print("  %-5s store: one blog %6.0f ms %5.1f MB | 1,000 x 9 %7.0f ms %5.1f MB | "
              "targets %5.0f ms %5.1f MB" % (name, start[0], start[1], run[0], run[1], board[0],
                                               board[1]))
    print("  1,000 x 9 with 300,000 pings / with none: %.2fx" % (figures["full"][1][0] /
                                                              figures["empty"][1][0]))


def command_pacing():
    """quillcast ping over 200 blogs and 9 loopback endpoints that answer in 20 ms, at
    --interval 50, beside the politeness bound (blogs x interval); then the same with one
    endpoint that takes connections and never answers."""
    program = os.path.join(build, "src", "quillcast")
    blogs, interval = 200, 50
    bound = blogs * interval
    print("quillcast ping, %d blogs x 9 endpoints answering in 20 ms, --interval %d "
          "(bound %d ms, goal at most 1.2x):" % (blogs, interval, bound))
    with tempfile.TemporaryDirectory() as home:
        with loopback_peer(home) as (port, _, stall):
            listing = os.path.join(home, "blogs.txt")
            with open(listing, "w") as out:
                out.write("".join("blog%d.example.com\n" % i for i in range(blogs)))
            answering = ["127.0.0.1:%d/delay20/%d" % (port, i) for i in range(9)]
            silent = answering[:8] + ["127.0.0.1:%d/RPC2" % stall]
            for name, entries in (("all answering", answering), ("one silent", silent)):
                config = os.path.join(home, name.replace(" ", "-"))
                os.makedirs(os.path.join(config, "quillcast"))
                with open(os.path.join(config, "quillcast", "quillcast.ini"), "w") as ini:
                    ini.write("[endpoints]\nlist=%s\n" % ", ".join(entries))
                environment = dict(env, XDG_CONFIG_HOME=config,
                                   XDG_DATA_HOME=os.path.join(config, "data"))
                started = time.perf_counter()
                child = subprocess.Popen([program, "ping", "--interval", str(interval), "--list",
                                          listing], env=environment, stdout=subprocess.DEVNULL)
                _, status, usage = os.wait4(child.pid, 0)
                elapsed = (time.perf_counter() - started) * 1000
                print("  %-14s %8.0f ms  %5.2fx the bound  %6.1f MB peak  exit %d"
                      % (name, elapsed, elapsed / bound, usage.ru_maxrss / 1024,
                         os.waitstatus_to_exitcode(status)))


def compare_sitemap():
    """A 50,000-address sitemap read and compared with a store that knows every page, beside
    xmllint's streaming parse of the same file; then the peak memory beside the file's size."""
    program = os.path.join(bench, "bench_sitemap")
    folder = tempfile.mkdtemp(prefix="quillcast-sitemap-")
    path = os.path.join(folder, "sitemap.xml")
    subprocess.run([program, "make", path], check=True)
    size_mib = os.path.getsize(path) / (1 << 20)
    ours = statistics.median(
        float(subprocess.run([program, "time", path], check=True, capture_output=True,
                             text=True).stdout) for _ in range(3))
    reference = []
    for _ in range(9):
        started = time.perf_counter()
        subprocess.run(["xmllint", "--stream", "--noout", path], check=True)
        reference.append((time.perf_counter() - started) * 1000)
    xmllint = statistics.median(reference)
    print(f"A sitemap of 50,000 addresses ({size_mib:.1f} MiB), median times:")
    print(f"  read and compared with 50,000 known pages {ours:7.1f} ms")
    print(f"  xmllint --stream --noout                  {xmllint:7.1f} ms (the whole command)")
    print(f"  ratio {ours / xmllint:5.2f}   (target at most 2)")
    peak, growth, size, _ = (int(v) for v in subprocess.run(
        [program, "memory", path], check=True, capture_output=True, text=True).stdout.split())
    print(f"  peak memory {peak / 1024:6.1f} MiB; reading the file added {growth / 1024:5.1f} MiB, "
          f"{growth * 1024 / size:4.1f} times its size")


def compare_page_check(rounds=5):
    """The first reading of a blog whose sitemap lists 1,000 pages dated now, all on the one
    loopback host, announced to a loopback IndexNow engine: with each page looked at first,
    against the same run with --no-page-check. A fresh store each run."""
    program = os.path.join(build, "src", "quillcast")
    with tempfile.TemporaryDirectory() as home:
        site = os.path.join(home, "site")
        os.makedirs(os.path.join(site, "p"))
        now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        page = ("<!DOCTYPE html><html><head><title>A post</title>"
                '<meta name="viewport" content="width=device-width">'
                '<link rel="canonical" href="/p/%d"></head><body>' + "<p>Words.</p>" * 200 +
                "</body></html>")
        for i in range(1000):
            with open(os.path.join(site, "p", str(i)), "w") as out:
                out.write(page % i)
        with loopback_peer(home, forking=True, site=site) as (port, _, _):
            base = "http://127.0.0.1:%d" % port
            with open(os.path.join(site, "sitemap.xml"), "w") as out:
                out.write('<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
                          "".join("<url><loc>%s/p/%d</loc><lastmod>%s</lastmod></url>"
                                  % (base, i, now) for i in range(1000)) + "</urlset>")
            figures = {"checked": [], "unchecked": []}
            for round_ in range(rounds):
                for name, extra in (("checked", []), ("unchecked", ["--no-page-check"])):
                    data = os.path.join(home, "%s-%d" % (name, round_))
                    environment = dict(env, XDG_CONFIG_HOME=os.path.join(data, "config"),
                                       XDG_DATA_HOME=os.path.join(data, "data"))
                    figures[name].append(timed(
                        [program, "ping", "--changed", "--only", "indexnow", "--indexnow-key",
                         "benchkey-1234", "--indexnow-engine", base, "--interval", "0"] + extra +
                        [base + "/"], environment))
    median = {name: (statistics.median(f[0] for f in runs), statistics.median(f[1] for f in runs))
              for name, runs in figures.items()}
    checked, unchecked = median["checked"], median["unchecked"]
    print("quillcast ping --changed, first reading of 1,000 changed pages on one loopback host,")
    print("IndexNow only (median of %d runs each):" % rounds)
    print("  looked at first   %8.0f ms  %6.1f MB peak" % checked)
    print("  --no-page-check   %8.0f ms  %6.1f MB peak" % unchecked)
    print("  ratio             %8.2fx    %6.2fx" % (checked[0] / unchecked[0],
                                                     checked[1] / unchecked[1]))
    print("  page checks       %8.0f ms  (%.2f ms a page)" % (checked[0] - unchecked[0],
                                                            (checked[0] - unchecked[0]) / 1000))


def compare_changed():
    """100 blogs on the loopback peer, each with a 5,000-page sitemap (named in its robots.txt)
    and a feed, read by two `quillcast ping --changed` runs with nothing changed between them:
    the bytes the peer sent and the time of the second run beside the first. The peer sends
    ETag and Last-Modified and compresses what it sends, as web servers do; the blogs are
    NAME.localhost, which libcurl takes for the loopback address. The peer is the threading
    one: each blog being a host of its own, the forking peer's fork for every new connection
    (60 to 100 ms here) would stand in both runs' time for the command's own."""
    program = os.path.join(build, "src", "quillcast")
    with tempfile.TemporaryDirectory() as home:
        site = os.path.join(home, "site")
        os.makedirs(site)
        with open(os.path.join(site, ".validators"), "w") as switches:
            switches.write("etag last-modified gzip\n")
        sent = os.path.join(home, "sent.txt")
        with loopback_peer(home, forking=False, site=site,
                           extra_env={"QUILLCAST_PEER_BYTES": sent}) as (port, _, _):
            lines = []
            for blog in range(100):
                name = "blog%d.localhost" % blog
                base = "http://%s:%d" % (name, port)
                folder = os.path.join(site, name)
                os.makedirs(folder)
                with open(os.path.join(folder, "robots.txt"), "w") as robots:
                    robots.write("User-agent: *\nSitemap: %s/sitemap.xml\n" % base)
                with open(os.path.join(folder, "sitemap.xml"), "w") as sitemap:
                    sitemap.write('<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns='
                                  '"http://www.sitemaps.org/schemas/sitemap/0.9">\n')
                    sitemap.write("".join(
                        "<url><loc>%s/%d/%02d/post-number-%d-of-this-blog/</loc>"
                        "<lastmod>20%02d-%02d-%02dT10:00:00+00:00</lastmod></url>\n"
                        % (base, 2010 + page % 14, page % 12 + 1, page, 10 + page % 14,
                           page % 12 + 1, page % 28 + 1) for page in range(5000)))
                    sitemap.write("</urlset>\n")
                with open(os.path.join(folder, "feed.xml"), "w") as feed:
                    feed.write('<?xml version="1.0"?><rss version="2.0"><channel><title>B'
                               '</title>' + "".join(
                                   "<item><link>%s/2023/12/post-number-%d-of-this-blog/</link>"
                                   "<pubDate>Mon, 04 Dec 2023 10:00:00 GMT</pubDate></item>"
                                   % (base, page) for page in range(20)) +
                               "</channel></rss>\n")
                lines.append("%s/ %s/feed.xml\n" % (base, base))
            blogs = os.path.join(home, "blogs.txt")
            with open(blogs, "w") as listing:
                listing.write("".join(lines))
            # Only the peer's own endpoint; nothing changed, so nothing is sent to it either.
            os.makedirs(os.path.join(home, "config", "quillcast"))
            with open(os.path.join(home, "config", "quillcast", "quillcast.ini"), "w") as ini:
                ini.write("[endpoints]\nlist=127.0.0.1:%d/RPC2\n" % port)
            environment = dict(env, XDG_CONFIG_HOME=os.path.join(home, "config"),
                               XDG_DATA_HOME=os.path.join(home, "data"))
            command = [program, "ping", "--changed", "--only", "xmlrpc", "--interval", "0",
                       "--list", blogs]

            def run():
                open(sent, "w").close()
                started = time.perf_counter()
                child = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL)
                _, status, usage = os.wait4(child.pid, 0)
                elapsed = (time.perf_counter() - started) * 1000
                if os.waitstatus_to_exitcode(status) != 0:
                    raise SystemExit("quillcast ping --changed failed")
                with open(sent) as counts:
                    return (elapsed, (usage.ru_utime + usage.ru_stime) * 1000,
                            sum(int(line) for line in counts if line.strip()))

            first, first_cpu, first_bytes = run()
            second, second_cpu, second_bytes = run()
    print("quillcast ping --changed, 100 blogs x (robots.txt, a 5,000-page sitemap, a feed),")
    print("nothing changed between the runs; bytes the peer sent (gzip on), wall time, and the")
    print("command's processor time:")
    print("  first run  %12d bytes  %8.0f ms  %8.0f ms" % (first_bytes, first, first_cpu))
    print("  second run %12d bytes  %8.0f ms  %8.0f ms" % (second_bytes, second, second_cpu))
    print("  ratio      %11.2f %%        %6.1f %%     %6.1f %%   (targets: bytes under 2 %%, "
          "time under 20 %%)" % (100.0 * second_bytes / first_bytes, 100.0 * second / first,
                                 100.0 * second_cpu / first_cpu))


def compare_schedule():
    """The command's schedule alone in virtual time: 1,000 and 10,000 blogs, with and without a
    Search Console property per blog (bench_schedule prints its own references)."""
    subprocess.run([os.path.join(bench, "bench_schedule")], env=env, check=True)


@contextlib.contextmanager
def nginx_site(site):
    """nginx on a free loopback port serving SITE/HOST/ for each host name (HOST.localhost,
    which libcurl takes for the loopback address), with the ETag and Last-Modified nginx gives
    static files and 304 answers to conditional GETs; yields the port."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    prefix = tempfile.mkdtemp(prefix="quillcast-nginx-")
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as out:
        out.write("""
%s
worker_processes 4;
daemon off;
pid %s/nginx.pid;
error_log %s/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path %s; proxy_temp_path %s; fastcgi_temp_path %s;
    uwsgi_temp_path %s; scgi_temp_path %s;
    types { application/xml xml; text/plain txt; }
    keepalive_requests 100000;
    server { listen 127.0.0.1:%d; server_name _; root %s/$host; }
}
""" % (("user root root;" if os.geteuid() == 0 else ""), prefix, prefix, prefix, prefix, prefix,
       prefix, prefix, port, site))
    server = subprocess.Popen(["nginx", "-p", prefix, "-c", conf], stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        yield port
    finally:
        server.terminate()
        server.wait()


def compare_unchanged_poll(sizes=(1000, 10000)):
    """An unchanged `quillcast ping --changed` poll of 1,000 and of 10,000 blogs (robots.txt
    naming a 20-page sitemap, and a feed, each answered 304 by nginx on loopback), beside curl
    making the same conditional GETs (If-None-Match with the ETag nginx gives) from a config
    file: 8 at a time (-Z --parallel-max 8, as --parallel 8) and one after another (-K)."""
    import email.utils
    program = os.path.join(build, "src", "quillcast")
    most = max(sizes)
    with tempfile.TemporaryDirectory() as home:
        site = os.path.join(home, "site")
        with nginx_site(site) as port:
            requests = []  # (url, etag) of each source, blog by blog
            lines = []
            for blog in range(most):
                name = "blog%d.localhost" % blog
                base = "http://%s:%d" % (name, port)
                folder = os.path.join(site, name)
                os.makedirs(folder)
                files = {
                    "robots.txt": "User-agent: *\nSitemap: %s/sitemap.xml\n" % base,
                    "sitemap.xml": '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns='
                                   '"http://www.sitemaps.org/schemas/sitemap/0.9">\n' + "".join(
                                       "<url><loc>%s/2023/%02d/post-%d/</loc><lastmod>2023-%02d-"
                                       "10T10:00:00+00:00</lastmod></url>\n"
                                       % (base, page % 12 + 1, page, page % 12 + 1)
                                       for page in range(20)) + "</urlset>\n",
                    "feed.xml": '<?xml version="1.0"?><rss version="2.0"><channel><title>B'
                                "</title>" + "".join(
                                    "<item><link>%s/2023/12/post-%d/</link><pubDate>Mon, 04 Dec "
                                    "2023 10:00:00 GMT</pubDate></item>" % (base, page)
                                    for page in range(5)) + "</channel></rss>\n",
                }
                for file, text in files.items():
                    path = os.path.join(folder, file)
                    with open(path, "w") as out:
                        out.write(text)
                    info = os.stat(path)
                    # nginx's own ETag of a static file: its time and size in hexadecimal.
                    requests.append(("%s/%s" % (base, file),
                                     '"%x-%x"' % (int(info.st_mtime), info.st_size),
                                     email.utils.formatdate(int(info.st_mtime), usegmt=True)))
                lines.append("%s/ %s/feed.xml\n" % (base, base))
            figures = {}
            for size in sizes:
                data = os.path.join(home, "run%d" % size)
                os.makedirs(os.path.join(data, "config", "quillcast"))
                with open(os.path.join(data, "config", "quillcast", "quillcast.ini"), "w") as ini:
                    ini.write("[endpoints]\nlist=127.0.0.1:%d/RPC2\n" % port)
                blogs = os.path.join(data, "blogs.txt")
                with open(blogs, "w") as listing:
                    listing.write("".join(lines[:size]))
                config = os.path.join(data, "curl.conf")
                with open(config, "w") as conf:
                    conf.write("next\n".join(
                        'url = "%s"\nheader = "If-None-Match: %s"\n'
                        'header = "If-Modified-Since: %s"\nsilent\noutput = /dev/null\n'
                        % (url, etag.replace('"', '\\"'), modified)
                        for url, etag, modified in requests[:3 * size]))
                environment = dict(env, XDG_CONFIG_HOME=os.path.join(data, "config"),
                                   XDG_DATA_HOME=os.path.join(data, "data"))
                command = [program, "ping", "--changed", "--only", "xmlrpc", "--interval", "0",
                           "--list", blogs]
                timed(command, environment)  # the first reading keeps the validators
                ours = min(timed(command, environment) for _ in range(3))
                parallel = min(timed(["curl", "-s", "--no-progress-meter", "-Z", "--parallel-max",
                                      "8", "-K", config], environment) for _ in range(3))
                serial = timed(["curl", "-s", "-K", config], environment)
                figures[size] = (ours, parallel, serial)
    print("An unchanged `quillcast ping --changed` poll: robots.txt, a sitemap and a feed per blog,")
    print("each answered 304 by nginx on loopback (best of 3; curl the same conditional GETs):")
    for size, (ours, parallel, serial) in figures.items():
        print("  %6d blogs: quillcast %7.0f ms %6.1f MB | curl -Z --parallel-max 8 %7.0f ms "
              "%5.1f MB | curl -K %7.0f ms" % (size, ours[0], ours[1], parallel[0], parallel[1],
                                               serial[0]))
        print("  %6s         ratio to curl -Z %5.2fx (target at most 1), to curl -K %5.2fx"
              % ("", ours[0] / parallel[0], ours[0] / serial[0]))
    if len(sizes) == 2:
        small, large = (figures[size][0] for size in sizes)
        print("  per blog at %d / at %d: time %.2fx (target at most 1.1), peak memory %.2fx "
              "(target at most 1.5)" % (sizes[1], sizes[0], (large[0] / sizes[1]) /
                                         (small[0] / sizes[0]), large[1] / small[1]))


def compare_crawls():
    """An nginx combined log (256 MiB, or QUILLCAST_BENCH_LOG_MIB) read as `quillcast crawls`
    reads it: the first reading, and a second after one new line; beside GoAccess parsing the
    same file and awk splitting its lines into fields. Every tool reads the file from the page
    cache (it is read once before). Peak memory beside a 64 MiB log's."""
    program = os.path.join(bench, "bench_access_log")
    size = int(os.environ.get("QUILLCAST_BENCH_LOG_MIB", "256"))
    folder = tempfile.mkdtemp(prefix="quillcast-crawls-")
    try:
        log = os.path.join(folder, "access.log")
        small = os.path.join(folder, "small.log")
        subprocess.run([program, "make", log, str(size)], check=True)
        subprocess.run([program, "make", small, "64"], check=True)
        with open(log, "rb") as warm:
            while warm.read(1 << 24):
                pass

        def ours(path):
            fields = subprocess.run([program, "read", path], check=True, capture_output=True,
                                    text=True).stdout.split()
            return [float(f) for f in fields]

        def wall(command, output=subprocess.DEVNULL):
            started = time.perf_counter()
            child = subprocess.Popen(command, stdout=output, stderr=subprocess.DEVNULL,
                                     cwd=folder)
            _, status, usage = os.wait4(child.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise SystemExit("%s failed" % command[0])
            return (time.perf_counter() - started) * 1000, usage.ru_maxrss

        runs = [ours(log) for _ in range(3)]
        cold = statistics.median(r[0] for r in runs)
        second = statistics.median(r[4] for r in runs)
        lines, unparsed, claims, peak = runs[0][1], runs[0][2], runs[0][3], runs[0][6]
        awk = statistics.median(wall(["awk", "{print $1, $9}", log])[0] for _ in range(3))
        goaccess, goaccess_peak = wall(["goaccess", log, "--log-format=COMBINED",
                                        "--no-global-config", "-o",
                                        os.path.join(folder, "report.json")])
        small_peak = ours(small)[6]
    finally:
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)
    print("An nginx combined log of %d MiB, %d lines (%d not parsed, %d claiming an engine):"
          % (size, lines, unparsed, claims))
    print("  first reading          %9.0f ms   (median of 3)" % cold)
    print("  goaccess -o report.json%9.0f ms   ratio %.2f (goal at most 1)" % (goaccess,
                                                                              cold / goaccess))
    print("  awk '{print $1, $9}'   %9.0f ms   ratio %.2f (goal under 2)" % (awk, cold / awk))
    print("  second, one new line   %9.3f ms   %.4f %% of the first (goal under 1 %%)"
          % (second, 100 * second / cold))
    print("  peak memory %6.1f MiB; with a 64 MiB log %6.1f MiB (GoAccess %6.1f MiB)"
          % (peak / 1024, small_peak / 1024, goaccess_peak / 1024))


def main():
    if sys.argv[2:] == ["crawls"]:
        compare_crawls()
        return
    if sys.argv[2:] == ["schedule"]:
        compare_schedule()
        return
    if sys.argv[2:] == ["pages"]:
        compare_page_check()
        return
    if sys.argv[2:] == ["changed"]:
        compare_changed()
        return
    if sys.argv[2:] == ["poll"]:
        compare_unchanged_poll()
        return
    if sys.argv[2:] == ["command"]:
        command_pacing()
        print()
        compare_command()
        return
    if sys.argv[2:] == ["store"]:
        compare_store()
        return
    if sys.argv[2:] == ["sitemap"]:
        compare_sitemap()
        return
    compare_startup("offscreen", env)
    server, display = start_xvfb()
    try:
        print()
        compare_startup("Xvfb", dict(env, QT_QPA_PLATFORM="xcb", DISPLAY=display))
    finally:
        server.terminate()
        server.wait()
    if sys.argv[2:] == ["startup"]:
        return
    print()
    importer = os.path.join(bench, "bench_import")
    subprocess.run([importer], env=env, check=True)
    xcb = dict(env, QT_QPA_PLATFORM="xcb")
    subprocess.run(["xvfb-run", "-a", importer], env=xcb, check=True)
    # As with a screen reader running: the session's accessibility bus up, the bridge on.
    subprocess.run(["dbus-run-session", "--", "sh", "-c",
                    "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                    "org.a11y.Bus.GetAddress >/dev/null && exec xvfb-run -a \"$0\"", importer],
                   env=dict(xcb, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), check=True)
    print()
    for kind in ("normal", "empty", "long"):
        subprocess.run([os.path.join(bench, "bench_import_memory"), kind], env=env, check=True)
    print()
    subprocess.run([os.path.join(bench, "bench_pacing")], env=env, check=True)
    print()
    command_pacing()
    print()
    compare_command()
    print()
    compare_sitemap()
    print()
    compare_page_check()
    print()
    compare_changed()
    print()
    compare_schedule()
    print()
    compare_unchanged_poll()


if __name__ == "__main__":
    main()
