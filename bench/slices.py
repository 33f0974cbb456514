#!/usr/bin/python3
"""Slices of one queue: K runs of `ech35 print` at once, each printing one
K-th of the invoices into a PDF of its own, the way a host with many cores
(or a cluster) splits a big queue.

usage: bench/slices.py [--ech35 build/ech35] [--before ECH35] [--n 20000] [--k 1,2,4,8,12]
                       [--rounds 3] [--backends sqlite,postgresql]
                       [--threads auto|free|N] [--parts 1,4] [--peers DIR] [--work DIR] [--json FILE]

The queue (GLO:QGCIG, every invoice of the peers' database of N invoices) is
cut into K consecutive parts; slice i gets part i as its own request file
and prints into its own file. The K processes start together; the batch's
wall time is from the first start to the last end. With --parts M the queue
is cut into K x M parts instead, K of them run at a time, and each one that
ends is followed by the next (as `xargs -P K` runs them): a slice that
falls behind (on a core others share, or a slower one) then holds up one
part, not the batch ("tail s" then is how long after the median of the
last K ends the last one came). Several M (--parts 1,4) are timed in
alternation, a row each. Each slice runs with ECH35_THREADS = the cores
this benchmark may use / K, rounded (at least 1; 8 slices on 15 cores are
done sooner with two threads each than with one), or N with --threads N;
with --threads free ECH35_THREADS is not set, and each slice takes its
share of the cores the machine has free (ech35's default). For
every K the table gives the median over the rounds of the wall time, the CPU
seconds of all slices, the invoices per second, the speed-up over K = 1 (the times one run) and
the share of the cores kept busy (CPU seconds / wall / cores). On PostgreSQL
all slices read one throw-away server over loopback on the same cores: its
CPU seconds during the batch (the postmaster and its children, the slices'
backends among them) are a column of their own, and "w/ server" is the share
of the cores busy with the slices' and the server's work together.
"machine" is the share of the cores busy with anything while the batch
ran (/proc/stat: the slices, the server, others' work and the time the
hypervisor took), so that the slices' share is seen beside what the others
left them. "runnable" is the median count of threads the kernel had
runnable on the machine while the batch ran (sampled every 10 ms from
/proc/loadavg): above the cores, something waited for a core, the batch's
own threads or others'; "tail s" is how long after the median slice's end
the last one ended (the straggler). Where the rest of the cores' time
went: "start s" is how long after the first slice the last one was
started (the host's own cost of starting K programs); of the median
slice's run thread (the one that lays out the pages; with one core a
slice, the only one on SQLite), "asleep s" is how long it waited for
something else (the disk, the server, its own threads) and "queued s" how
long it was runnable but waited for a core (the kernel's schedstat): the
rest of its wall time it was on a core. With --before the rounds of every
K alternate between that build and --ech35, and the table has a row for
each: on a machine others use too, only figures taken in alternation
compare.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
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


class Server:
    """The CPU seconds of the PostgreSQL server the slices read: it runs on the
    same cores, and its work is the batch's too. The postmaster's own time,
    that of its children it has reaped (the slices' backends, once they end)
    and that of the children still there."""

    def __init__(self, data_dir):
        self.pid = int(open(os.path.join(data_dir, "postmaster.pid")).readline())
        self.tick = os.sysconf("SC_CLK_TCK")

    @staticmethod
    def _stat(pid):
        text = open(f"/proc/{pid}/stat").read()
        return text[text.rindex(")") + 2:].split()  # from the state on: ppid at 1, utime at 11

    def _children(self):
        out = []
        for p in os.listdir("/proc"):
            if p.isdigit():
                try:
                    f = self._stat(p)
                except OSError:
                    continue
                if int(f[1]) == self.pid:
                    out.append(f)
        return out

    def cpu(self, children_before=None):
        """(CPU seconds so far, children now). With children_before, first waits
        (up to a second) for the backends of the batch to be reaped, so that
        none is counted twice or missed."""
        kids = self._children()
        deadline = time.monotonic() + 1
        while children_before is not None and len(kids) > children_before and time.monotonic() < deadline:
            time.sleep(0.005)
            kids = self._children()
        own = self._stat(self.pid)
        ticks = sum(int(x) for x in own[11:15]) + sum(int(f[11]) + int(f[12]) for f in kids)
        return ticks / self.tick, len(kids)


def machine_busy_s():
    """The CPU seconds the whole machine has been busy (/proc/stat: user,
    nice, system, interrupts and the time the hypervisor took), all cores."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:9]]
    user, nice, system, _idle, _iowait, irq, softirq, steal = fields
    return (user + nice + system + irq + softirq + steal) / os.sysconf("SC_CLK_TCK")


def run_batch(ech35, db, requests, threads, server=None, at_once=None):
    """One batch (at_once of the requests run at a time, the next one
    started as one ends; all at once by default): a dict of its wall
    seconds, the CPU seconds of all its slices, the server's CPU seconds (0 without one), the median count of
    threads runnable on the machine while it ran (this benchmark's own
    sampler not counted), how long after the median slice's end the last one
    ended, and where the cores' time went besides the slices' CPU: how long
    after the first slice the last one was started, and how long the median
    slice's run thread slept (for the disk, the server, its own threads) and
    waited for a core."""
    out = os.path.join(os.path.dirname(requests[0]), "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ)
    env.pop("ECH35_THREADS", None)
    if threads != "free":
        env["ECH35_THREADS"] = str(threads)
    server_before, kids = server.cpu() if server else (0.0, 0)
    runnable, done = [], threading.Event()

    def sample():  # the kernel's count of runnable threads, every 10 ms
        while not done.wait(0.01):
            with open("/proc/loadavg") as f:
                runnable.append(int(f.read().split()[3].split("/")[0]) - 1)

    sampler = threading.Thread(target=sample)
    sampler.start()
    busy_before = machine_busy_s()
    t0 = time.perf_counter()
    pending, starts, waiting = {}, {}, list(requests)

    def start_next():
        starts_at = time.perf_counter() - t0  # the fork; Popen returns once the program is executed
        p = subprocess.Popen(whole_run.ech35_cmd(ech35, db, waiting.pop(0)), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env)
        pending[p.pid], starts[p.pid] = p, starts_at

    lanes = at_once or len(requests)
    for _ in range(lanes):
        start_next()
    last_start = max(starts.values())
    cpu, ends, asleep, queued = 0.0, [], [], []
    while pending:  # in the order they end
        # Its run's thread's times are read before it is reaped: on a core,
        # and runnable but waiting for one (the kernel's schedstat).
        pid = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT).si_pid
        try:
            on, waited = (int(x) / 1e9 for x in open(f"/proc/{pid}/schedstat").read().split()[:2])
        except OSError:
            on, waited = None, 0.0
        pid, status, usage = os.wait4(pid, 0)
        p = pending.pop(pid, None)
        if p is None:
            continue
        end = time.perf_counter() - t0
        ends.append(end)
        cpu += usage.ru_utime + usage.ru_stime
        if on is not None:
            asleep.append(max(0.0, end - starts[pid] - on - waited))
            queued.append(waited)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"slices: a slice exited {code}: {p.stderr.read().decode(errors='replace').strip()}")
        if waiting:
            start_next()
    wall = time.perf_counter() - t0
    machine = machine_busy_s() - busy_before
    done.set()
    sampler.join()
    server_cpu = server.cpu(kids)[0] - server_before if server else 0.0
    return {"wall_s": wall, "cpu_s": cpu, "server_cpu_s": server_cpu, "machine_s": machine,
            "runnable": statistics.median(runnable or [0]), "tail_s": ends[-1] - statistics.median(ends[-lanes:]),
            "last_start_s": last_start, "asleep_s": statistics.median(asleep or [0]),
            "queued_s": statistics.median(queued or [0])}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ech35", default=os.path.join(whole_run.ROOT, "build", "ech35"))
    ap.add_argument("--before", default=None)
    ap.add_argument("--n", type=int, default=20000)
    ap.add_argument("--k", default="1,2,3,4,5,6,8,10,12")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--backends", default="sqlite,postgresql")
    ap.add_argument("--threads", default="auto")
    ap.add_argument("--parts", default="1")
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
    parts = [int(m) for m in a.parts.split(",")]
    variants = [(b, m) for b in builds for m in parts]  # timed in alternation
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
            server = None
            if backend == "postgresql":
                pg_dir = dict(line.strip().split("=", 1) for line in open(pg_env) if "=" in line)["ECH35_TEST_PG_DIR"]
                server = Server(os.path.join(pg_dir, "data"))
            print(f"\n{backend}: median of {a.rounds} rounds, load average {whole_run.load()} before")
            build_col = f"{'build':<28}" if a.before else ""
            print(f"{build_col}{'K':>3}{'parts':>6}{'threads':>8}{'wall s':>9}{'CPU s':>9}{'server s':>9}{'invoices/s':>12}"
                  f"{'speed-up':>10}{'cores busy':>11}{'w/ server':>10}{'machine':>8}{'runnable':>9}{'tail s':>8}{'start s':>8}"
                  f"{'asleep s':>9}{'queued s':>9}")
            base = {}
            fields = ("wall_s", "cpu_s", "server_cpu_s", "machine_s", "runnable", "tail_s", "last_start_s", "asleep_s", "queued_s")
            for k in ks:
                threads = max(1, int(cores / k + 0.5)) if a.threads == "auto" else a.threads if a.threads == "free" else int(a.threads)
                requests = {m: slice_requests(work, full, k * m) for m in parts}
                for b, m in variants:
                    run_batch(b, db, requests[m], threads, server, k)  # warm-up
                seen = {v: [] for v in variants}
                for _ in range(a.rounds):
                    for b, m in variants:
                        seen[(b, m)].append(run_batch(b, db, requests[m], threads, server, k))
                for b, m in variants:
                    r = {f: statistics.median(x[f] for x in seen[(b, m)]) for f in fields}
                    wall, cpu = r["wall_s"], r["cpu_s"]
                    rate = a.n / wall
                    base.setdefault((b, m), rate)
                    r.update({"backend": backend, "build": b, "k": k, "parts": m, "threads": threads, "invoices_per_s": rate,
                              "speedup": rate / base[(b, m)], "cores_busy": cpu / wall / cores,
                              "cores_busy_with_server": (cpu + r["server_cpu_s"]) / wall / cores,
                              "machine_busy": r["machine_s"] / wall / cores,
                              "machine": model, "cores": cores, "load": whole_run.load()})
                    results.append(r)
                    srv = f"{r['server_cpu_s']:>9.3f}" if server else f"{'-':>9}"
                    with_srv = f"{r['cores_busy_with_server']:>10.2f}" if server else f"{'-':>10}"
                    print(f"{b[-27:] if a.before else '':<{28 if a.before else 0}}{k:>3}{m:>6}{threads:>8}{wall:>9.3f}"
                          f"{cpu:>9.3f}{srv}{rate:>12.0f}{r['speedup']:>10.2f}{r['cores_busy']:>11.2f}{with_srv}"
                          f"{r['machine_busy']:>8.2f}{r['runnable']:>9.0f}{r['tail_s']:>8.3f}{r['last_start_s']:>8.3f}"
                          f"{r['asleep_s']:>9.3f}{r['queued_s']:>9.3f}")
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
