#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure beside its reference.

Usage: bench/run_bench.py BUILD_DIR
"""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
bench = os.path.join(build, "bench")
env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
           QT_LOGGING_RULES="default.warning=false")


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


def startup(mode, environment):
    started = time.perf_counter()
    child = subprocess.Popen([os.path.join(bench, "bench_startup"), mode], stdout=subprocess.PIPE,
                             env=environment, text=True)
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
          f"{medians['quillcast'][1] / medians['bare'][1]:5.2f} memory   (target at most 1.3 each)")


def main():
    compare_startup("offscreen", env)
    server, display = start_xvfb()
    try:
        print()
        compare_startup("Xvfb", dict(env, QT_QPA_PLATFORM="xcb", DISPLAY=display))
    finally:
        server.terminate()
        server.wait()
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


if __name__ == "__main__":
    main()
