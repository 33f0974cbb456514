#!/usr/bin/python3
"""How long a person at a terminal waits for the preview's question, and what
the terminal preview costs in memory, against the same run answered by an
option.

usage: bench/preview_question.py --db DB --request R.json [--ech35 build/ech35]
                                 [--rounds 3] [--timeout 600]

The request names the invoices and a destination (bench/whole_run.py --work
DIR leaves such a database and request_N.json in DIR). Each round runs, in
alternation,

    ech35 print --db DB --request R --dialog confirm --preview-answer close
    ech35 print --db DB --request R --dialog confirm       (on a pseudo-terminal)

The second is answered "n" as soon as "Print these pages?" (or "¿Imprimir")
shows. Reported: the first run's wall time, user and system CPU seconds and
peak resident set; for the terminal run the time from its start to the
question, that time less the first run's wall time (the wait the preview
adds), its bytes written to the terminal, its redraws of the progress box
(cursor-up escapes), and its peak resident set less the first run's. Figures
are medians over the rounds.
"""
import argparse
import os
import pty
import re
import resource
import select
import statistics
import subprocess
import sys
import time


def plain_run(cmd):
    t0 = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if p.returncode not in (0, 4):
        sys.exit(f"preview_question: {' '.join(cmd[:4])} ... exited {p.returncode}: {err.strip()}")
    del before
    return {"wall": wall, "user": ru.ru_utime, "sys": ru.ru_stime, "rss_kib": ru.ru_maxrss}


def terminal_run(cmd, timeout):
    t0 = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(cmd[0], cmd)
    seen = b""
    written = 0
    redraws = 0
    asked_at = None
    answered = False
    while True:
        left = timeout - (time.perf_counter() - t0)
        if left <= 0:
            os.kill(pid, 9)
            sys.exit("preview_question: no question within the timeout")
        r, _, _ = select.select([fd], [], [], min(left, 1.0))
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        written += len(chunk)
        redraws += len(re.findall(rb"\x1b\[\d+A", chunk))
        seen = (seen + chunk)[-4096:] if answered else seen + chunk
        if not answered:
            text = seen.decode(errors="replace")
            if "Print these pages?" in text or "Imprimir estas" in text:
                asked_at = time.perf_counter() - t0
                os.write(fd, b"n\n")
                answered = True
            elif re.search(r"\]: $", text):  # a question of the device dialog: Enter keeps its value
                os.write(fd, b"\n")
                seen = b""
            else:
                seen = seen[-4096:]
    _, status, ru = os.wait4(pid, 0)
    os.close(fd)
    return {"asked": asked_at, "bytes": written, "redraws": redraws, "user": ru.ru_utime, "sys": ru.ru_stime, "rss_kib": ru.ru_maxrss,
            "status": os.waitstatus_to_exitcode(status)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--ech35", default=os.path.join(root, "build", "ech35"))
    ap.add_argument("--db", required=True)
    ap.add_argument("--request", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    a = ap.parse_args()
    base = [os.path.abspath(a.ech35), "print", "--db", a.db, "--request", a.request, "--dialog", "confirm"]
    plain, term = [], []
    for _ in range(a.rounds):
        plain.append(plain_run(base + ["--preview-answer", "close"]))
        term.append(terminal_run(base, a.timeout))
    med = lambda rows, k: statistics.median(r[k] for r in rows)
    wall = med(plain, "wall")
    print(f"answered by option: wall {wall:.3f} s, user {med(plain, 'user'):.3f} s, sys {med(plain, 'sys'):.3f} s, "
          f"peak {med(plain, 'rss_kib') / 1024:.1f} MiB")
    print(f"on a terminal: question after {med(term, 'asked'):.3f} s (+{med(term, 'asked') - wall:.3f} s), "
          f"user {med(term, 'user'):.3f} s, sys {med(term, 'sys'):.3f} s, {med(term, 'bytes') / 1024:.0f} KiB written, "
          f"{med(term, 'redraws'):.0f} redraws, "
          f"peak {med(term, 'rss_kib') / 1024:.1f} MiB (+{(med(term, 'rss_kib') - med(plain, 'rss_kib')) / 1024:.1f} MiB)")


if __name__ == "__main__":
    main()
