#!/usr/bin/python3
"""What a run's page images cost: the temporary disk they take in TMPDIR,
the run's peak memory, the CPU time of the thread that stores them, and how
long a big run takes to end after SIGTERM.

usage: bench/page_store.py [--ech35 build/ech35] [--sizes 2000,20000,100000]
                           [--dest Disco|MetaFile] [--copies N] [--work DIR]
                           [--sigterm-after SECONDS]

For every N it builds (or reuses, in --work) the peer database of N invoices
as bench/whole_run.py does, and runs `ech35 print` on every invoice (the
preview answered "print", or "close" for MetaFile) with TMPDIR set to a private folder. A "Disco" run of
one copy writes no page image (its print is made from the pages as they come); --copies 2 makes the
run keep them, as a run whose preview shows them does. While the run
goes, every 2 ms it adds up the disk blocks of the files in TMPDIR and of the
files the process holds open there (a spool file that has no name counts
too) and reads the CPU time of the page-image thread (ech35-pages) from
/proc. Printed per N: TMPDIR peak (MiB), peak resident set (MiB, from
/usr/bin/time), the whole run's wall, user and system seconds, and the page
thread's CPU seconds.

With --sigterm-after S the run gets SIGTERM S seconds after it starts, and
the time from the signal to the end of the process is printed instead, with
what is left in TMPDIR and beside the output afterwards.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_run  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def child_of(pid):
    for _ in range(500):
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except OSError:
            return None
        time.sleep(0.001)
    return None


def tmpdir_bytes(tmpdir, pid):
    total = 0
    for root, dirs, files in os.walk(tmpdir):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_blocks * 512
            except OSError:
                pass
    # Files the process holds open in TMPDIR that have no name there.
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith(tmpdir) and target.endswith("(deleted)"):
                    total += os.stat(f"/proc/{pid}/fd/{fd}").st_blocks * 512
            except OSError:
                pass
    except OSError:
        pass
    return total


def page_thread_cpu(pid):
    cpu = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                stat = open(f"/proc/{pid}/task/{tid}/stat").read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            if comm.startswith("ech35-pages"):
                fields = stat[stat.rindex(")") + 2:].split()
                cpu += (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        pass
    return cpu


def left_in(folder):
    left = []
    for root, dirs, files in os.walk(folder):
        left += [os.path.join(root, d) for d in dirs] + [os.path.join(root, f) for f in files]
    return left


def one_run(ech35, db, request, dest, work, sigterm_after=None, copies=1):
    tmpdir = tempfile.mkdtemp(prefix="tmpdir-", dir=work)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    rss_file = os.path.join(work, "rss")
    cmd = ["/usr/bin/time", "-f", "%M %U %S", "-o", rss_file, ech35, "print", "--db", db, "--request", request,
           "--dest", dest, "--tmpfile", os.path.join(out, "F" if dest == "MetaFile" else "e.pdf"),
           "--preview-answer", "close" if dest == "MetaFile" else "print", "--copies", str(copies)]
    env = dict(os.environ, TMPDIR=tmpdir)
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    pid = child_of(p.pid)
    peak = cpu = 0
    signalled = None
    while p.poll() is None:
        if pid:
            peak = max(peak, tmpdir_bytes(tmpdir, pid))
            cpu = max(cpu, page_thread_cpu(pid))
        if sigterm_after is not None and signalled is None and time.perf_counter() - t0 >= sigterm_after and pid:
            os.kill(pid, signal.SIGTERM)
            signalled = time.perf_counter()
        time.sleep(0.002)
    end = time.perf_counter()
    err = p.stderr.read().decode(errors="replace")
    rss, user, system = open(rss_file).read().split()[-3:]
    result = {"wall": end - t0, "rss_mib": int(rss) / 1024, "user": float(user), "sys": float(system),
              "tmpdir_mib": peak / 2**20, "page_cpu": cpu, "status": p.returncode, "stderr": err.strip()}
    if signalled is not None:
        result["to_exit"] = end - signalled
        result["left"] = left_in(tmpdir) + [f for f in left_in(out) if ".part" in f or f.endswith(".lock")
                                            or "ech35-" in f or ".pages-" in f]
    time.sleep(3)  # a removal the run left to a process of its own
    if signalled is not None:
        result["left_after_3s"] = left_in(tmpdir) + [f for f in left_in(out) if ".part" in f or "ech35-" in f
                                                     or ".pages-" in f]
    subprocess.run(["rm", "-rf", out, tmpdir])
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ech35", default=os.path.join(whole_run.ROOT, "build", "ech35"))
    ap.add_argument("--sizes", default="2000,20000,100000")
    ap.add_argument("--dest", default="Disco", choices=["Disco", "MetaFile"])
    ap.add_argument("--peers", default=os.environ.get("ECH35_PEERS", os.path.join(whole_run.ROOT, "..", "..",
                                                                                   "shared", "peers")))
    ap.add_argument("--work", default=None, help="working folder (kept; databases are reused)")
    ap.add_argument("--sigterm-after", type=float, default=None)
    ap.add_argument("--copies", type=int, default=1)
    a = ap.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="ech35-page-store-")
    os.makedirs(work, exist_ok=True)
    ech35 = os.path.abspath(a.ech35)
    print(f"{'N':>7} {'TMPDIR MiB':>10} {'RSS MiB':>8} {'wall s':>7} {'user s':>7} {'sys s':>7} {'pages CPU s':>11}"
          + ("  SIGTERM->exit s  left" if a.sigterm_after is not None else ""))
    for n in [int(s) for s in a.sizes.split(",")]:
        peer = whole_run.make_peer_db(a.peers, work, n)
        db = whole_run.load_sqlite(ech35, work, peer, n, "wal")
        request = whole_run.write_request(work, peer, n)
        r = one_run(ech35, db, request, a.dest, work, a.sigterm_after, a.copies)
        line = (f"{n:>7} {r['tmpdir_mib']:>10.1f} {r['rss_mib']:>8.1f} {r['wall']:>7.2f} {r['user']:>7.2f} "
                f"{r['sys']:>7.2f} {r['page_cpu']:>11.2f}")
        if a.sigterm_after is not None:
            line += (f"  {r.get('to_exit', float('nan')):>15.2f}  {len(r.get('left', []))}, 3 s later "
                     f"{len(r.get('left_after_3s', []))} (status {r['status']})")
        elif r["status"] != 0:
            line += f"  status {r['status']}: {r['stderr']}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
