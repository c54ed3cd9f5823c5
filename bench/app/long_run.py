#!/usr/bin/env python3
"""Memory over a long run: the headless app visits every scene and comes
back (tests/reliability/visit.txt) CYCLES times in one run, and its resident
set is sampled as it goes. The run passes when the mean of the last tenth
of the samples is within 5 % of the mean of the first tenth.

    long_run.py NUBIK [--cycles 1000] [--interval 0.05]

Prints the first and last tenth's means, the largest sample and the
verdict; exits 1 when the resident set kept growing.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VISIT = os.path.join(HERE, "..", "..", "tests", "reliability", "visit.txt")


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("nubik")
    ap.add_argument("--cycles", type=int, default=1000)
    ap.add_argument("--interval", type=float, default=0.05)
    a = ap.parse_args()
    a.nubik = os.path.abspath(a.nubik)
    with open(VISIT) as f:
        visit = [l for l in f.read().splitlines() if l.strip() and not l.startswith("#") and not l.startswith("dump")]
    with tempfile.TemporaryDirectory(prefix="nb_long_run_") as work:
        script = os.path.join(work, "cycles.txt")
        with open(script, "w") as f:
            for _ in range(a.cycles):
                f.write("\n".join(visit) + "\n")
        cmd = [a.nubik, "--headless", "--docs", os.path.join(work, "docs"), "--script", script]
        start = time.time()
        errf = open(os.path.join(work, "stderr.txt"), "w+")
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=errf, cwd=work)
        samples = []
        while p.poll() is None:
            r = rss_kib(p.pid)
            if r:
                samples.append(r)
            time.sleep(a.interval)
        errf.seek(0)
        err = errf.read()
        errf.close()
        took = time.time() - start
    if p.returncode != 0 or len(samples) < 20:
        print("the run failed (status %d, %d samples): %s" % (p.returncode, len(samples), err[-2000:]))
        return 1
    tenth = max(1, len(samples) // 10)
    first = sum(samples[:tenth]) / tenth
    last = sum(samples[-tenth:]) / tenth
    growth = (last - first) / first * 100
    print("%d cycles of every scene in %.0f s, %d samples: first tenth %.1f MiB, last tenth %.1f MiB (%+.1f %%), "
          "largest %.1f MiB" % (a.cycles, took, len(samples), first / 1024, last / 1024, growth, max(samples) / 1024))
    ok = abs(growth) <= 5
    print("flat" if ok else "NOT flat: the resident set grew by more than 5 %")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
