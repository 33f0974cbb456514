#!/usr/bin/python3
"""Runs of `ech35 print` stopped by SIGINT, SIGTERM or SIGHUP at random
moments, over an earlier export of other invoices with more pages: after
each one the output folder holds exactly the earlier files, or exactly this
run's files over them (the earlier copies past this run's last number stay,
listed by no description), never a mix; the stderr line says which; nothing
temporary is left beside the output or in TMPDIR.

usage: tests/app/interrupted_runs_test.py [RUNS]   (50 by default)
The command is $ECH35_BINARY, else build/ech35.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ECH35 = os.environ.get("ECH35_BINARY", os.path.join(ROOT, "build", "ech35"))


def snapshot(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}


def restore(folder, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    work = tempfile.mkdtemp(prefix="ech35-interrupted-")
    tmpdir = os.path.join(work, "tmp")
    os.makedirs(tmpdir)
    env = dict(os.environ, ECH35_DB=os.path.join(work, "demo.db"), TMPDIR=tmpdir, LANG="C", LC_ALL="C",
               LANGUAGE="")
    out = os.path.join(work, "out")

    def command(invoice, copies):
        cmd = [ECH35, "print", "--user", "ana", "--app", "FACTURACION", "--company", "01", "--dest", "MetaFile",
               "--tmpfile", os.path.join(out, "F"), "--summary", os.path.join(out, "s.json")]
        for _ in range(copies):
            cmd += ["--invoice", invoice]
        return cmd

    ours_cmd = command("1001", 80)
    os.makedirs(out)
    subprocess.run(ours_cmd, env=env, check=True, capture_output=True)
    ours = snapshot(out)
    shutil.rmtree(out)
    os.makedirs(out)
    t0 = time.perf_counter()
    subprocess.run(command("1003", 100), env=env, check=True, capture_output=True)
    full = time.perf_counter() - t0
    earlier = snapshot(out)
    placed = dict(earlier)
    placed.update(ours)
    assert earlier != placed

    rng = random.Random(int(os.environ.get("ECH35_SEED", time.time())))
    failures = []
    outcomes = {"earlier": 0, "placed": 0, "finished": 0}
    for i in range(runs):
        restore(out, earlier)
        sig = rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
        delay = rng.uniform(0, full * 1.2)
        p = subprocess.Popen(ours_cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(delay)
        p.send_signal(sig)
        err = p.communicate()[1].decode(errors="replace")
        now = snapshot(out)
        what = f"run {i}: {signal.Signals(sig).name} after {delay:.3f} s, status {p.returncode}"
        left = os.listdir(tmpdir) + [n for n in now if ".part" in n or n.endswith(".lock") or ".pages-" in n]
        if left:
            failures.append(f"{what}: left behind: {left[:5]}")
        if p.returncode == 0:
            outcomes["finished"] += 1
            if now != placed:
                failures.append(f"{what}: finished, but its files are not in place")
        elif p.returncode == 128 + sig:
            name = signal.Signals(sig).name
            if now == placed:
                outcomes["placed"] += 1
                if f"interrupted by {name}; the run's files were in place when it stopped" not in err:
                    failures.append(f"{what}: files in place, but stderr says: {err.strip()}")
            elif now == earlier:
                outcomes["earlier"] += 1
                if f"interrupted by {name}; nothing of this run was kept" not in err:
                    failures.append(f"{what}: earlier files kept, but stderr says: {err.strip()}")
            else:
                mixed = sorted(n for n in set(now) | set(earlier) if now.get(n) != earlier.get(n))
                failures.append(f"{what}: a mix of earlier and new files: {mixed[:5]} ...; stderr: {err.strip()}")
        elif p.returncode == -sig:  # before the program had started to listen: it ended as any program does
            outcomes["earlier"] += 1
            if now != earlier:
                failures.append(f"{what}: ended by the signal before it started, yet the files changed")
        else:
            failures.append(f"{what}: unexpected status; stderr: {err.strip()}")
    shutil.rmtree(work, ignore_errors=True)
    print(f"{runs} runs: {outcomes['earlier']} stopped with the earlier files, {outcomes['placed']} stopped with "
          f"theirs in place, {outcomes['finished']} finished")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
