#!/usr/bin/python3
"""Whole-command benchmark: `ech35 print` (destination "Disco", one PDF)
against the peer programs (libharu by default; cairo and ReportLab on
request), on the same invoices.

usage: bench/whole_run.py [--ech35 build/ech35] [--sizes 2000,20000]
                          [--rounds 5] [--backends sqlite,postgresql]
                          [--peer-programs hpdf,cairo,reportlab] [--threads N]
                          [--dests Disco,MetaFile] [--before OTHER/ech35]
                          [--peers DIR] [--work DIR] [--json FILE]

For every N it builds the peer database with the peers' make_db.py (N
invoices, 8 items and the 19 % IVA item each), loads it into ech35's schema
(the user "ana" granted process ECH35 of "FACTURACION", the company
parameters left at their defaults, as the peers print them), and times, in
alternation, one warm-up and then ROUNDS rounds of

    hpdf_invoice PEER.db OUT.pdf                                  (and the other peers asked for)
    ech35 print --db DB --request R.json --dialog confirm --preview-answer print   (every invoice, Disco)
    ech35 print ... --summary S.json                              (the same with the summary)

--dests MetaFile adds the same runs with destination "MetaFile" (page images
and the description file, the preview closed; bytes per page image);
--before times a second build of ech35 in the same alternation (runs marked
"@before", and "/before" the median of the paired ratios of wall time), so
that a change is measured against the build before it in one sitting.

Each figure is the median over the rounds: wall seconds, CPU seconds (user
and system, of the process and its threads, from wait4), CPU microseconds
per page, the peak resident set (/usr/bin/time's, whose child is the command
alone) and the PDF's bytes per page. "wall/peer" and "CPU/peer" are the
medians of the paired ratios ech35 / libharu of each round. On PostgreSQL (a
throw-away server started with scripts/test-services/postgres, over
loopback) the same runs are timed and set against the SQLite run of the same
round. The table's head tells the machine (CPU model, the cores the
benchmark may use), the load average before and after, and when. A peer
that cannot print N invoices (libharu stops short of 100,000 pages) is left
out at that N, with a line saying why, and the ratios to it are blank.

The SQLite database is in WAL mode, as ech35 makes them; --journal delete
measures the rollback journal. --threads N runs ech35 with ECH35_THREADS=N.
"""
import argparse
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLES = ["FCT", "FCTI", "PRO", "CIU", "IPF"]


def sh(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"whole_run: {' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


class PeerFailed(Exception):
    """A peer program that cannot print N invoices (libharu's arrays end
    short of 100,000 pages): its runs at that N are left out."""


def timed(cmd, env=None, peer=False):
    """Wall seconds, CPU seconds and peak resident set (KiB) of one run of
    cmd. The peak comes from /usr/bin/time, whose child is the command alone
    (a child forked from this interpreter would count the interpreter's
    pages); the CPU from wait4 on /usr/bin/time, which counts its child."""
    fd, rss_file = tempfile.mkstemp(prefix="ech35-rss-")
    os.close(fd)
    err = tempfile.TemporaryFile()
    t0 = time.perf_counter()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, stdout=subprocess.DEVNULL,
                         stderr=err, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    rss = int(open(rss_file).read().split()[-1])
    os.remove(rss_file)
    if p.returncode != 0:
        err.seek(0)
        text = err.read().decode(errors="replace")
        if peer:
            raise PeerFailed(f"{os.path.basename(cmd[0])} exited {p.returncode}: {text.strip()}")
        sys.exit(f"whole_run: {' '.join(cmd[:3])} ... exited {p.returncode}: {text.strip()}")
    return wall, cpu, rss


def machine():
    """The CPU model and the cores this process may use."""
    model = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return model, len(os.sched_getaffinity(0))


def load():
    return "{:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def pdf_pages(path):
    out = sh(["pdfinfo", path])
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def build_peer(peers, work, name="hpdf"):
    """The command line of a peer program, without its database and output."""
    if name == "reportlab":
        return ["/usr/bin/python3", os.path.join(peers, "reportlab_invoice.py")]
    exe = os.path.join(work, f"{name}_invoice")
    if not os.path.exists(exe):
        if name == "hpdf":
            libs = ["-lhpdf"] + sh(["pkg-config", "--cflags", "--libs", "sqlite3"]).split()
        else:
            libs = sh(["pkg-config", "--cflags", "--libs", "cairo", "freetype2", "sqlite3"]).split()
        sh(["cc", "-O2", "-o", exe, os.path.join(peers, f"{name}_invoice.c"), "-I", peers] + libs + ["-lm"])
    return [exe]


def make_peer_db(peers, work, n):
    path = os.path.join(work, f"peer_{n}.db")
    if not os.path.exists(path):
        sh(["/usr/bin/python3", os.path.join(peers, "make_db.py"), str(n), path, "--iva-item"])
    return path


def schema_widths():
    """The width of every VARCHAR column of ech35's schema, by table, in
    column order (None for other columns)."""
    import re
    text = open(os.path.join(ROOT, "host", "db", "schema.sql"), encoding="utf-8").read()
    widths = {}
    for m in re.finditer(r"CREATE TABLE IF NOT EXISTS (\w+) \((.*?)\n\);", text, re.S):
        cols = []
        for line in m.group(2).split("\n"):
            line = line.strip()
            if not line or line.startswith("--") or line.startswith("PRIMARY KEY"):
                continue
            w = re.match(r"\w+\s+VARCHAR\((\d+)\)", line)
            cols.append(int(w.group(1)) if w else None)
        widths[m.group(1)] = cols
    return widths


def fitted(table, row, widths):
    """A peer row cut to the widths of ech35's columns (the peers' database
    has wider texts than some of ech35's columns hold)."""
    w = widths.get(table, [])
    return tuple(v[:w[i]] if isinstance(v, str) and i < len(w) and w[i] else v for i, v in enumerate(row))


def prepare_schema(ech35, db):
    sh([ech35, "init-db", db])
    sh([ech35, "grant", "--db", db, "ana", "FACTURACION", "ECH35"])


def load_sqlite(ech35, work, peer_db, n, journal):
    import hashlib
    schema = hashlib.sha1(open(os.path.join(ROOT, "host", "db", "schema.sql"), "rb").read()).hexdigest()[:8]
    path = os.path.join(work, f"ech35_{n}_{journal}_{schema}.db")  # made again when the schema changes
    if os.path.exists(path):
        return path
    prepare_schema(ech35, path)
    c = sqlite3.connect(path)
    c.execute(f"PRAGMA journal_mode={journal}")
    widths = schema_widths()
    src = sqlite3.connect(peer_db)
    for t in TABLES:
        rows = [fitted(t, r, widths) for r in src.execute(f"SELECT * FROM {t}")]
        if rows:
            c.executemany(f"INSERT INTO {t} VALUES ({','.join('?' * len(rows[0]))})", rows)
    src.close()
    c.commit()
    c.execute("ANALYZE")
    c.commit()
    c.close()
    return path


def start_postgres(work):
    envfile = os.path.join(work, "pg.env")
    sh([os.path.join(ROOT, "scripts/test-services/postgres"), "start", envfile])
    env = dict(line.strip().split("=", 1) for line in open(envfile) if "=" in line)
    if "ECH35_TEST_PG_URL" not in env:
        sys.exit("whole_run: no PostgreSQL server")
    return envfile, env["ECH35_TEST_PG_URL"]


def load_postgres(ech35, work, base_url, peer_db, n):
    url = base_url.rsplit("/", 1)[0] + f"/ech35_bench_{n}"
    sh(["psql", "-q", base_url, "-c", f"DROP DATABASE IF EXISTS ech35_bench_{n}"])
    sh(["psql", "-q", base_url, "-c", f"CREATE DATABASE ech35_bench_{n}"])
    prepare_schema(ech35, url)
    src = sqlite3.connect(peer_db)
    widths = schema_widths()
    for t in TABLES:
        csv = os.path.join(work, f"{t}_{n}.csv")
        with open(csv, "w", encoding="utf-8", newline="") as f:
            import csv as csvmod
            w = csvmod.writer(f)
            for row in src.execute(f"SELECT * FROM {t}"):
                w.writerow(fitted(t, row, widths))
        sh(["psql", "-q", url, "-c", f"\\copy {t} FROM '{csv}' WITH (FORMAT csv)"])
        os.remove(csv)
    src.close()
    sh(["psql", "-q", url, "-c", "ANALYZE"])
    return url


def write_request(work, peer_db, n):
    c = sqlite3.connect(peer_db)
    cns = [r[0] for r in c.execute("SELECT DISTINCT CNSFCT FROM FCT ORDER BY rowid")]
    c.close()
    path = os.path.join(work, f"request_{n}.json")
    req = {"GLO:QGCIG": cns, "GLO:CIAUSR": "01", "KRD:APLICACION": "FACTURACION", "KRD:USUARIO": "ana",
           "GLO:USUARIO": "ana", "KRD:DESTINO": "Disco", "KRD:TMPFILE": os.path.join(work, "out", "e")}
    with open(path, "w") as f:
        json.dump(req, f)
    return path


def ech35_cmd(ech35, db, request, summary=None, dest="Disco", work=None):
    cmd = [ech35, "print", "--db", db, "--request", request, "--dialog", "confirm", "--preview-answer", "print"]
    if dest == "MetaFile":  # the page images; nothing printed
        cmd = [ech35, "print", "--db", db, "--request", request, "--dest", "MetaFile", "--tmpfile",
               os.path.join(work, "out", "m"), "--dialog", "confirm", "--preview-answer", "close"]
    if summary:
        cmd += ["--summary", summary]
    return cmd


def ech35_pages(work):
    """The page images of a MetaFile run: their number and bytes."""
    out = os.path.join(work, "out")
    files = [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".wmf")]
    return len(files), sum(os.path.getsize(f) for f in files)


def ech35_pdf(work):
    out = os.path.join(work, "out")
    pdfs = [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".pdf") or f == "e"]
    if len(pdfs) != 1:
        sys.exit(f"whole_run: expected one print file in {out}, found {pdfs}")
    return pdfs[0]


def mib(kib):
    return kib / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ech35", default=os.path.join(ROOT, "build", "ech35"))
    ap.add_argument("--sizes", default="2000,20000")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--backends", default="sqlite,postgresql")
    ap.add_argument("--journal", default="wal", choices=["wal", "delete"])
    ap.add_argument("--peer-programs", default="hpdf", help="peers timed beside ech35: hpdf, cairo, reportlab")
    ap.add_argument("--threads", type=int, default=None, help="ECH35_THREADS for the ech35 runs")
    ap.add_argument("--peers", default=os.environ.get("ECH35_PEERS", os.path.join(ROOT, "..", "..", "shared", "peers")))
    ap.add_argument("--work", default=None, help="working folder (kept; databases are reused)")
    ap.add_argument("--no-summary", action="store_true", help="skip the runs with --summary")
    ap.add_argument("--json", default=None, help="write the figures as JSON here")
    ap.add_argument("--dests", default="Disco", help="destinations: Disco, MetaFile")
    ap.add_argument("--before", default=None, help="another ech35 to time in the same alternation")
    a = ap.parse_args()
    ech35 = os.path.abspath(a.ech35)
    peers = os.path.abspath(a.peers if os.path.isdir(a.peers) else "/work/shared/peers")
    work = a.work or tempfile.mkdtemp(prefix="ech35-wr-", dir="/tmp")
    os.makedirs(work, exist_ok=True)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    backends = a.backends.split(",")
    sizes = [int(s) for s in a.sizes.split(",")]
    peer_names = [p for p in a.peer_programs.split(",") if p]
    if "hpdf" not in peer_names:
        peer_names.insert(0, "hpdf")  # the ratios are to libharu
    env = dict(os.environ)
    if a.threads:
        env["ECH35_THREADS"] = str(a.threads)
    model, cores = machine()
    print(f"machine: {model}, {cores} cores for this benchmark; load average {load()}; "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; ech35 {ech35}"
          + (f", ECH35_THREADS={a.threads}" if a.threads else ""))

    peer_cmds = {p: build_peer(peers, work, p) for p in peer_names}
    pg_env = pg_url = None
    if "postgresql" in backends:
        pg_env, pg_url = start_postgres(work)
    results = []
    try:
        for n in sizes:
            peer_db = make_peer_db(peers, work, n)
            request = write_request(work, peer_db, n)
            dbs = {}
            if "sqlite" in backends:
                dbs["sqlite"] = load_sqlite(ech35, work, peer_db, n, a.journal)
            if "postgresql" in backends:
                dbs["postgresql"] = load_postgres(ech35, work, pg_url, peer_db, n)
            peer_pdf = os.path.join(work, "peer.pdf")
            summary = os.path.join(work, "summary.json")
            runs = {p: c + [peer_db, peer_pdf] for p, c in peer_cmds.items()}
            builds = [("", ech35)] + ([("@before", os.path.abspath(a.before))] if a.before else [])
            for dest in a.dests.split(","):
                for b, db in dbs.items():
                    for mark, exe in builds:
                        key = b + ("" if dest == "Disco" else ":" + dest)
                        runs[key + mark] = ech35_cmd(exe, db, request, None, dest, work)
                        if not a.no_summary:
                            runs[key + "+summary" + mark] = ech35_cmd(exe, db, request, summary, dest, work)
            walls = {k: [] for k in runs}
            cpus = {k: [] for k in runs}
            peaks = {k: [] for k in runs}
            sizes_pp = {}
            load_before = load()
            failed = set()
            for rnd in range(a.rounds + 1):
                for k, cmd in runs.items():
                    ours = k not in peer_cmds
                    if ours:
                        shutil.rmtree(os.path.join(work, "out"))
                        os.makedirs(os.path.join(work, "out"))
                    if k in failed:
                        continue
                    try:
                        wall, cpu, peak = timed(cmd, env if ours else None, peer=not ours)
                    except PeerFailed as e:
                        print(f"{k} at N = {n} left out: {e}")
                        failed.add(k)
                        continue
                    if rnd == 0:  # warm-up: the pages and bytes of each output
                        if ":MetaFile" in k:
                            pages, size = ech35_pages(work)
                        else:
                            pdf = ech35_pdf(work) if ours else peer_pdf
                            pages, size = pdf_pages(pdf), os.path.getsize(pdf)
                        if pages != n:
                            sys.exit(f"whole_run: {k} printed {pages} pages for {n} invoices")
                        sizes_pp[k] = size / pages
                        continue
                    walls[k].append(wall)
                    cpus[k].append(cpu)
                    peaks[k].append(peak)
            def to_peer(ours, peer):
                return statistics.median(t / h for t, h in zip(ours, peer)) if peer else None
            for k in runs:
                if k in failed:
                    continue
                r = {"n": n, "run": k, "wall_s": statistics.median(walls[k]), "cpu_s": statistics.median(cpus[k]),
                     "peak_mib": mib(max(peaks[k])), "bytes_per_page": sizes_pp[k],
                     "wall_to_libharu": to_peer(walls[k], walls["hpdf"]),
                     "cpu_to_libharu": to_peer(cpus[k], cpus["hpdf"]),
                     "machine": model, "cores": cores, "load_before": load_before, "load_after": load()}
                r["cpu_us_per_page"] = r["cpu_s"] / n * 1e6
                if not k.endswith("@before") and (k + "@before") in walls:
                    r["wall_to_before"] = statistics.median(t / q for t, q in zip(walls[k], walls[k + "@before"]))
                    r["cpu_to_before"] = statistics.median(t / q for t, q in zip(cpus[k], cpus[k + "@before"]))
                if k.startswith("postgresql") and ("sqlite" + k[len("postgresql"):]) in walls:
                    s = walls["sqlite" + k[len("postgresql"):]]
                    r["wall_to_sqlite"] = statistics.median(t / q for t, q in zip(walls[k], s))
                    c = cpus["sqlite" + k[len("postgresql"):]]
                    r["cpu_to_sqlite"] = statistics.median(t / q for t, q in zip(cpus[k], c))
                results.append(r)
            print_table([r for r in results if r["n"] == n], a.rounds)
    finally:
        if pg_env:
            subprocess.run([os.path.join(ROOT, "scripts/test-services/postgres"), "stop", pg_env])
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=2)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


PEER_NAMES = {"hpdf": "libharu peer", "cairo": "cairo peer", "reportlab": "ReportLab peer"}


def ratio(x):
    return "" if x is None else f"{x:.2f}"


def print_table(rows, rounds):
    print(f"\nN = {rows[0]['n']}, median of {rounds} rounds, load average {rows[0]['load_before']} before, "
          f"{rows[-1]['load_after']} after")
    print(f"{'run':<30}{'wall s':>8}{'CPU s':>8}{'CPU us/pg':>10}{'wall/peer':>10}{'CPU/peer':>9}"
          f"{'PG/SQLite':>10}{'/before':>8}{'peak MiB':>9}{'bytes/pg':>9}")
    for r in rows:
        rs = f"{r['wall_to_sqlite']:.2f}" if "wall_to_sqlite" in r else ""
        rb = f"{r['wall_to_before']:.2f}" if "wall_to_before" in r else ""
        name = PEER_NAMES.get(r["run"], "ech35 " + r["run"])
        print(f"{name:<30}{r['wall_s']:>8.3f}{r['cpu_s']:>8.3f}{r['cpu_us_per_page']:>10.0f}"
              f"{ratio(r['wall_to_libharu']):>10}{ratio(r['cpu_to_libharu']):>9}{rs:>10}{rb:>8}{r['peak_mib']:>9.1f}"
              f"{r['bytes_per_page']:>9.0f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
