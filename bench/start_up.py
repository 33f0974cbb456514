#!/usr/bin/python3
"""Start-up benchmark: how long `ech35 --version` and a run of one invoice
into a PDF take, for one or more builds in alternation.

usage: bench/start_up.py [ECH35 ...] [--runs 50] [--peers DIR] [--work DIR]

For every build given (build/ech35 by default) it times, in alternation and
after a few warm-up runs,

    ech35 --version
    ech35 print --db PEER.db --invoice FIRST ... --dest Disco   (one invoice of the peers' database, no logo)
    ech35 print ... --queue any                                 (the same, the queue named)
    ech35 print --db DEMO.db --invoice 1001 ... --dest Disco    (the demo's first invoice, with its logos)

    ech35 print --db postgresql://... --invoice FIRST ...       (the same invoice on PostgreSQL, over loopback)

and prints the median and the lowest wall time and the median CPU time
(user and system, from wait4) in milliseconds, with the machine and its
load. None of the SQLite runs needs PostgreSQL, a print queue or the
browser, and none loads their libraries (libcups included: the print
system's default printer is asked for only to print to a printer). The
PostgreSQL case runs on a throw-away server (scripts/test-services/postgres)
holding the same invoices; --backends sqlite leaves it out.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_run  # noqa: E402


def once(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"start_up: {' '.join(cmd)} failed: {p.stderr.read().decode(errors='replace').strip()}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="*", default=[os.path.join(whole_run.ROOT, "build", "ech35")])
    ap.add_argument("--runs", type=int, default=50)
    ap.add_argument("--peers", default="/work/shared/peers")
    ap.add_argument("--work", default=None)
    ap.add_argument("--backends", default="sqlite,postgresql")
    a = ap.parse_args()
    builds = [os.path.abspath(b) for b in a.builds]
    work = a.work or tempfile.mkdtemp(prefix="ech35-start-", dir="/tmp")
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    env = dict(os.environ, ECH35_DB=os.path.join(work, "unused.db"))
    raw_db = whole_run.make_peer_db(a.peers, work, 20)
    peer_db = whole_run.load_sqlite(builds[-1], work, raw_db, 20, "wal")
    c = sqlite3.connect(peer_db)
    first = c.execute("SELECT CNSFCT FROM FCT ORDER BY rowid LIMIT 1").fetchone()[0]
    c.close()
    demo_db = os.path.join(work, "demo.db")
    if not os.path.exists(demo_db):
        whole_run.sh([builds[-1], "demo-db", demo_db], env=env)
    common = ["--user", "ana", "--app", "FACTURACION", "--company", "01", "--dest", "Disco", "--preview-answer", "print",
              "--tmpfile", os.path.join(work, "out", "one.pdf")]
    cases = {"--version": ["--version"],
             "one invoice": ["print", "--db", peer_db, "--invoice", first] + common,
             # The queue named (the print system was once asked for its default without).
             "one invoice, --queue": ["print", "--db", peer_db, "--invoice", first, "--queue", "any"] + common,
             "one invoice, logos": ["print", "--db", demo_db, "--invoice", "1001"] + common}
    pg_env = None
    if "postgresql" in a.backends.split(","):
        pg_env, pg_url = whole_run.start_postgres(work)
        pg_db = whole_run.load_postgres(builds[-1], work, pg_url, raw_db, 20)
        cases["one invoice, PostgreSQL"] = ["print", "--db", pg_db, "--invoice", first] + common
    model, cores = whole_run.machine()
    print(f"machine: {model}, {cores} cores; load average {whole_run.load()}; "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; {a.runs} runs each, in alternation")
    times = {(b, c): ([], []) for b in builds for c in cases}
    for i in range(a.runs + 3):
        for c, args in cases.items():
            for b in builds:
                wall, cpu = once([b] + args, env)
                if i >= 3:
                    times[(b, c)][0].append(wall)
                    times[(b, c)][1].append(cpu)
    print(f"{'build':<44}{'case':<26}{'wall ms':>9}{'lowest':>8}{'CPU ms':>8}")
    for c in cases:
        for b in builds:
            walls, cpus = times[(b, c)]
            print(f"{b[-43:]:<44}{c:<26}{statistics.median(walls) * 1e3:>9.1f}{min(walls) * 1e3:>8.1f}"
                  f"{statistics.median(cpus) * 1e3:>8.1f}")
    print(f"load average {whole_run.load()} after")
    if pg_env:
        subprocess.run([os.path.join(whole_run.ROOT, "scripts/test-services/postgres"), "stop", pg_env])
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
