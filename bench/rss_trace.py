#!/usr/bin/python3
"""Where a run's memory goes over its time: samples /proc/PID/status of one
command every few milliseconds and prints its resident set (VmRSS), split
into anonymous memory (RssAnon: the heap and the threads' stacks) and file
pages (RssFile: the libraries and whatever is mapped), with its threads, at
evenly spaced moments and at its peak. A run whose RssAnon climbs steadily
keeps something per invoice or page; one whose RssFile grows maps a file.

usage: bench/rss_trace.py [--every MS] [--lines N] [--tsv FILE] -- COMMAND ...

for example, the whole run of bench/whole_run.py's databases:

    bench/rss_trace.py -- build/ech35 print --db DB --request R.json \\
        --dialog confirm --preview-answer print --quiet

The peak printed is the kernel's own high-water mark (VmHWM), which a
sample may miss by a few pages. --tsv writes every sample.
"""
import argparse
import os
import subprocess
import sys
import time

KEYS = ("VmRSS", "RssAnon", "RssFile", "VmHWM", "Threads")


def status(pid):
    """The fields of KEYS of the process's status (KiB; Threads a count)."""
    d = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            if k in KEYS:
                d[k] = int(v.split()[0])
    return d


def shown(t, d):
    mib = " ".join(f"{k} {d.get(k, 0) / 1024:6.1f}" for k in KEYS if k != "Threads")
    return f"{t:8.2f} s  {mib} MiB  threads {d.get('Threads', 0)}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--every", type=float, default=2.0, help="milliseconds between samples")
    ap.add_argument("--lines", type=int, default=12, help="moments printed besides the peak")
    ap.add_argument("--tsv", default=None, help="write every sample here")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.command[1:] if a.command[:1] == ["--"] else a.command
    if not cmd:
        ap.error("no command")
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; {' '.join(cmd[:3])} ...")
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    t0 = time.perf_counter()
    samples = []
    while p.poll() is None:
        try:
            samples.append((time.perf_counter() - t0, status(p.pid)))
        except (OSError, ValueError, IndexError):
            pass  # the process ended between the poll and the read
        time.sleep(a.every / 1000)
    samples = [(t, d) for t, d in samples if d.get("VmRSS")]
    if a.tsv:
        with open(a.tsv, "w") as f:
            f.write("seconds\t" + "\t".join(KEYS) + "\n")
            for t, d in samples:
                f.write(f"{t:.3f}\t" + "\t".join(str(d.get(k, "")) for k in KEYS) + "\n")
    if not samples:
        sys.exit(f"rss_trace: no sample of the command (exit status {p.returncode})")
    step = max(1, len(samples) // a.lines)
    for t, d in samples[::step]:
        print(shown(t, d))
    t, d = max(samples, key=lambda s: s[1]["VmRSS"])
    print("peak sample:\n" + shown(t, d))
    print(f"high-water mark (VmHWM) {max(d.get('VmHWM', 0) for _, d in samples) / 1024:.1f} MiB; "
          f"wall {time.perf_counter() - t0:.2f} s; exit status {p.returncode}")
    return p.returncode


if __name__ == "__main__":
    sys.exit(main())
