#!/usr/bin/python3
"""Do two builds of ech35 print the same? A check for speed work: a change
that makes a run faster must not change a page or a summary.

usage: bench/compare_outputs.py BEFORE_ECH35 AFTER_ECH35 [--backends sqlite,postgresql]
                                [--n 300] [--peers DIR] [--work DIR]

Both builds run the same requests on the same databases, one after the other
into the same paths: the demo database (both classification rules, logos,
several header rows per consecutive, invoices that are not there) and the
peer database of N invoices, on SQLite and on PostgreSQL (a throw-away
server). Each run prints into a PDF (destination "Disco", preview answered
"print", two copies), keeps its page images and writes the summary; and once
more with one copy and no page kept (a print that needs no page image). Then
  - every page image (WMF) must be the same, byte for byte;
  - the summaries must be the same, byte for byte;
  - the PDFs must be the same object for object once every compressed stream
    is inflated (the compression itself may differ);
  - the exit statuses and the stderr lines must be the same.
Exit status 0 when everything agrees; 1 with the first differences listed.
"""
import argparse
import filecmp
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_run  # noqa: E402


def pdf_objects(path):
    """The PDF's objects by number, every Flate stream inflated and the
    stream dictionary's /Length and /Filter left out."""
    data = open(path, "rb").read()
    objs = {}
    for m in re.finditer(rb"(?s)(\d+) 0 obj\n(.*?)\nendobj\n", data):
        body = m.group(2)
        s = body.find(b"stream\n")
        if s >= 0 and body.endswith(b"\nendstream"):
            head, stream = body[:s], body[s + 7:-len(b"\nendstream")]
            if b"/FlateDecode" in head:
                stream = zlib.decompress(stream)
            head = re.sub(rb" /Length \d+| /Filter /FlateDecode", b"", head)
            body = head + b"stream\n" + stream
        # The pictures of the resources in the order of their names (older
        # builds listed them in the order of their addresses).
        body = re.sub(rb"/XObject <<((?: /Im\d+ \d+ 0 R)*) >>",
                      lambda x: b"/XObject <<" + b"".join(sorted(re.findall(rb" /Im\d+ \d+ 0 R", x.group(1)))) + b" >>",
                      body)
        objs[int(m.group(1))] = body
    return objs


def compare_pdf(a, b):
    oa, ob = pdf_objects(a), pdf_objects(b)
    if oa.keys() != ob.keys():
        return [f"{os.path.basename(a)}: {len(oa)} objects against {len(ob)}"]
    bad = [n for n in oa if oa[n] != ob[n]]
    return [f"{os.path.basename(a)}: object {n} differs" for n in bad[:5]]


def run(ech35, db, request, out, extra=(), env=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cmd = [ech35, "print", "--db", db, "--request", request, "--dialog", "confirm", "--preview-answer", "print",
           "--summary", os.path.join(out, "summary.json")]
    if "--copies" not in extra:
        cmd += ["--copies", "2", "--keep-pages", os.path.join(out, "pages")]
    cmd += list(extra)
    # One date for both builds' PDFs (their document information is dated).
    env = dict(env if env is not None else os.environ)
    env.setdefault("SOURCE_DATE_EPOCH", "1767225600")
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return r.returncode, r.stderr


def compare_dirs(a, b):
    problems = []
    fa = sorted(os.listdir(a)) if os.path.isdir(a) else []
    fb = sorted(os.listdir(b)) if os.path.isdir(b) else []
    if fa != fb:
        return [f"{a}: files {fa[:5]}... against {fb[:5]}..."]
    for f in fa:
        pa, pb = os.path.join(a, f), os.path.join(b, f)
        if os.path.isdir(pa):
            problems += compare_dirs(pa, pb)
        elif f == "e" or f.endswith(".pdf"):
            problems += compare_pdf(pa, pb)
        elif not filecmp.cmp(pa, pb, shallow=False):
            problems.append(f"{f} differs")
        if len(problems) > 10:
            break
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--backends", default="sqlite,postgresql")
    ap.add_argument("--n", type=int, default=300)
    ap.add_argument("--peers", default="/work/shared/peers")
    ap.add_argument("--work", default=None)
    a = ap.parse_args()
    before, after = os.path.abspath(a.before), os.path.abspath(a.after)
    work = a.work or tempfile.mkdtemp(prefix="ech35-cmp-", dir="/tmp")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, ECH35_DB=os.path.join(work, "demo", "demo.db"))
    os.makedirs(os.path.join(work, "demo"), exist_ok=True)
    backends = a.backends.split(",")

    peer_db = whole_run.make_peer_db(a.peers, work, a.n)
    peer_req = whole_run.write_request(work, peer_db, a.n)
    dbs = []  # (label, db, request)
    demo_sqlite = os.path.join(work, "demo", "demo.db")
    if not os.path.exists(demo_sqlite):
        whole_run.sh([after, "demo-db", demo_sqlite], env=env)
    c = sqlite3.connect(demo_sqlite)
    demo_cns = [r[0] for r in c.execute("SELECT DISTINCT CNSFCT FROM FCT ORDER BY CNSFCT")] + ["NOSUCH"]
    c.close()
    demo_req = os.path.join(work, "demo_request.json")
    with open(demo_req, "w") as f:
        import json
        json.dump({"GLO:QGCIG": demo_cns + demo_cns[:2], "GLO:CIAUSR": "01", "KRD:APLICACION": "FACTURACION",
                   "KRD:USUARIO": "ana", "GLO:USUARIO": "ana", "KRD:DESTINO": "Disco",
                   "KRD:TMPFILE": os.path.join(work, "out", "e")}, f)
    pg_env = None
    try:
        if "sqlite" in backends:
            dbs.append(("sqlite demo", demo_sqlite, demo_req))
            dbs.append(("sqlite peer", whole_run.load_sqlite(after, work, peer_db, a.n, "wal"), peer_req))
            dbs.append(("sqlite peer (rollback journal)",
                        whole_run.load_sqlite(after, work, peer_db, a.n, "delete"), peer_req))
        if "postgresql" in backends:
            pg_env, url = whole_run.start_postgres(work)
            demo_url = url.rsplit("/", 1)[0] + "/ech35_demo"
            whole_run.sh(["psql", "-q", url, "-c", "CREATE DATABASE ech35_demo"])
            whole_run.sh([after, "demo-db", demo_url], env=env)
            dbs.append(("postgresql demo", demo_url, demo_req))
            dbs.append(("postgresql peer", whole_run.load_postgres(after, work, url, peer_db, a.n), peer_req))
        failed = False
        out = os.path.join(work, "out")
        for label, db, req in dbs:
            for variant, extra in (("", []), (" app-type 1", ["--app-type", "1"]),
                                   (" one copy, no page kept", ["--copies", "1"])):
                results = []
                for exe in (before, after):
                    code, err = run(exe, db, req, out, extra, env)
                    keep = os.path.join(work, "result-" + ("before" if exe == before else "after"))
                    shutil.rmtree(keep, ignore_errors=True)
                    shutil.move(out, keep)
                    results.append((code, err, keep))
                (ca, ea, ka), (cb, eb, kb) = results
                problems = []
                if ca != cb:
                    problems.append(f"exit status {ca} against {cb}")
                if ea != eb:
                    problems.append(f"stderr {ea[:200]!r} against {eb[:200]!r}")
                problems += compare_dirs(ka, kb)
                pages = len(os.listdir(os.path.join(ka, "pages"))) if os.path.isdir(os.path.join(ka, "pages")) else 0
                name = label + variant
                if problems:
                    failed = True
                    print(f"DIFFERENT  {name}:")
                    for p in problems:
                        print(f"    {p}")
                else:
                    print(f"same       {name} ({pages} pages, exit {ca})")
        return 1 if failed else 0
    finally:
        if pg_env:
            subprocess.run([os.path.join(whole_run.ROOT, "scripts/test-services/postgres"), "stop", pg_env])
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
