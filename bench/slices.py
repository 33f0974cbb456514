#!/usr/bin/python3
"""Slices of one queue: K runs of `ech35 print` at once, each printing one
K-th of the invoices into a PDF of its own, the way a host with many cores
(or a cluster) splits a big queue.

usage: bench/slices.py [--ech35 build/ech35] [--before ECH35] [--n 20000] [--k 1,2,4,8,12]
                       [--rounds 3] [--backends sqlite,postgresql]
                       [--threads auto|free|N] [--peers DIR] [--work DIR] [--json FILE]

The queue (GLO:QGCIG, every invoice of the peers' database of N invoices)
is cut into K consecutive parts; slice i gets part i as its own request
file and prints into its own file. The K processes start together; the
batch's wall time is from the first start to the last end. Each slice runs
with ECH35_THREADS = the cores this benchmark may use / K (at least 1), or
N with --threads N; with --threads free ECH35_THREADS is not set, and each
slice takes the cores the machine has free as it starts (ech35's default). For every K the table gives the median over the rounds
of the wall time, the CPU seconds of all slices, the invoices per second,
the speed-up over K = 1 and the share of the cores kept busy (CPU seconds /
wall / cores). On PostgreSQL all slices read one throw-away server over
loopback. With --before the rounds of every K alternate between that build
and --ech35, and the table has a row for each: on a machine others use too,
only figures taken in alternation compare.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_run  # noqa: E402


def slice_requests(work, full_request, k):
    req = json.load(open(full_request))
    cns = req["GLO:QGCIG"]
    paths = []
    for i in range(k):
        part = dict(req)
        part["GLO:QGCIG"] = cns[len(cns) * i // k:len(cns) * (i + 1) // k]
        part["KRD:TMPFILE"] = os.path.join(work, "out", f"slice{i}")
        path = os.path.join(work, f"slice_{k}_{i}.json")
        with open(path, "w") as f:
            json.dump(part, f)
        paths.append(path)
    return paths


def run_batch(ech35, db, requests, threads):
    """Wall seconds of the batch and CPU seconds of all its slices."""
    out = os.path.join(os.path.dirname(requests[0]), "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ)
    env.pop("ECH35_THREADS", None)
    if threads != "free":
        env["ECH35_THREADS"] = str(threads)
    t0 = time.perf_counter()
    procs = [subprocess.Popen(whole_run.ech35_cmd(ech35, db, r), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=env) for r in requests]
    cpu = 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        cpu += usage.ru_utime + usage.ru_stime
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"slices: a slice exited {code}: {p.stderr.read().decode(errors='replace').strip()}")
    return time.perf_counter() - t0, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ech35", default=os.path.join(whole_run.ROOT, "build", "ech35"))
    ap.add_argument("--before", default=None)
    ap.add_argument("--n", type=int, default=20000)
    ap.add_argument("--k", default="1,2,3,4,5,6,8,10,12")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--backends", default="sqlite,postgresql")
    ap.add_argument("--threads", default="auto")
    ap.add_argument("--peers", default="/work/shared/peers")
    ap.add_argument("--work", default=None)
    ap.add_argument("--json", default=None)
    a = ap.parse_args()
    ech35 = os.path.abspath(a.ech35)
    builds = ([os.path.abspath(a.before)] if a.before else []) + [ech35]
    work = a.work or tempfile.mkdtemp(prefix="ech35-slices-", dir="/tmp")
    os.makedirs(work, exist_ok=True)
    model, cores = whole_run.machine()
    print(f"machine: {model}, {cores} cores for this benchmark; load average {whole_run.load()}; "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; N = {a.n}")
    peer_db = whole_run.make_peer_db(a.peers, work, a.n)
    full = whole_run.write_request(work, peer_db, a.n)
    ks = [int(k) for k in a.k.split(",")]
    pg_env = None
    results = []
    try:
        dbs = {}
        if "sqlite" in a.backends.split(","):
            dbs["sqlite"] = whole_run.load_sqlite(ech35, work, peer_db, a.n, "wal")
        if "postgresql" in a.backends.split(","):
            pg_env, url = whole_run.start_postgres(work)
            dbs["postgresql"] = whole_run.load_postgres(ech35, work, url, peer_db, a.n)
        for backend, db in dbs.items():
            print(f"\n{backend}: median of {a.rounds} rounds, load average {whole_run.load()} before")
            build_col = f"{'build':<28}" if a.before else ""
            print(f"{build_col}{'K':>3}{'threads':>8}{'wall s':>9}{'CPU s':>9}{'invoices/s':>12}{'speed-up':>10}"
                  f"{'cores busy':>11}")
            base = {}
            for k in ks:
                threads = max(1, cores // k) if a.threads == "auto" else a.threads if a.threads == "free" else int(a.threads)
                requests = slice_requests(work, full, k)
                for b in builds:
                    run_batch(b, db, requests, threads)  # warm-up
                walls, cpus = {b: [] for b in builds}, {b: [] for b in builds}
                for _ in range(a.rounds):
                    for b in builds:
                        w, c = run_batch(b, db, requests, threads)
                        walls[b].append(w)
                        cpus[b].append(c)
                for b in builds:
                    wall, cpu = statistics.median(walls[b]), statistics.median(cpus[b])
                    rate = a.n / wall
                    base.setdefault(b, rate)
                    r = {"backend": backend, "build": b, "k": k, "threads": threads, "wall_s": wall, "cpu_s": cpu,
                         "invoices_per_s": rate, "speedup": rate / base[b], "cores_busy": cpu / wall / cores,
                         "machine": model, "cores": cores, "load": whole_run.load()}
                    results.append(r)
                    print(f"{b[-27:] if a.before else '':<{28 if a.before else 0}}{k:>3}{threads:>8}{wall:>9.3f}{cpu:>9.3f}{rate:>12.0f}"
                          f"{r['speedup']:>10.2f}{r['cores_busy']:>11.2f}")
                sys.stdout.flush()
            print(f"load average {whole_run.load()} after")
    finally:
        if pg_env:
            subprocess.run([os.path.join(whole_run.ROOT, "scripts/test-services/postgres"), "stop", pg_env])
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=2)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
