#!/usr/bin/env python3
"""Kills a program that saves the record, again and again, with SIGKILL at
random moments, and checks after each kill:
  - "myTable.json" decodes as a whole record: the one there before the run
    (old) or one the run wrote in full (new), never a torn or mixed one, and
    never gone once it existed;
  - no temporary file is left but the one the killed run may have been
    writing (the next start must have removed every older one);
  - no copy was ever moved aside;
and, at each start, that the record left by the kill before was loaded
without a complaint (no "myTable.json..." console line before READY).

A run is killed at a random moment after it has printed READY (loaded, and
saving); one run in ten is killed during its start instead. A last run to
its end must load the record without a complaint and leave no temporary
file.

  kill_loop.py --kills N --seed S --docs DIR --max-delay SECONDS -- CMD...
CMD is run with "--docs DIR" appended; a final run gets FINAL_ARGS too.
"""
import argparse, errno, json, os, pty, random, re, select, shutil, signal, subprocess, sys, threading, time

KEYS = ["music", "starStage", "levelSalute", "levelFelicita", "levelEnerigia", "levelFame",
        "timeSalute", "timeFelicita", "timeEnerigia", "timeFame", "levelSorriso", "rotolo_Score",
        "pulizia_Score", "corsa_Score", "countJigsaw", "puzzleOpen", "pieces"]
TEMP = re.compile(r"^myTable\.json\.tmp(\.(\d+)\.\d+)?$")


def check_record(raw):
    """Why `raw` is not a whole record, or ""."""
    try:
        j = json.loads(raw.decode("utf-8"), parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))
    except Exception as e:  # noqa: BLE001 - any decoding failure is a torn file
        return "does not decode (%s): %r" % (e, raw[:80])
    if not isinstance(j, dict):
        return "not an object"
    missing = [k for k in KEYS if k not in j]
    if missing:
        return "lacks %s" % missing
    for k in KEYS[2:6]:
        if not (0 <= j[k] <= 100):
            return "%s is %r" % (k, j[k])
    return ""


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def launch(cmd):
    """Starts CMD with its output on a terminal of its own, so that each
    console line arrives as it is written; returns the process and the
    terminal's reading end."""
    master, slave = pty.openpty()
    p = subprocess.Popen(cmd, stdout=slave, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    os.close(slave)
    return p, master


def chunk(fd):
    try:
        return os.read(fd, 65536)
    except OSError as e:  # the terminal's other end is gone
        if e.errno == errno.EIO:
            return b""
        raise


def wait_ready(fd, ready, timeout):
    """The console lines up to READY, or None when it never came."""
    lines, buf, end = [], b"", time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
        if not r:
            break
        got = chunk(fd)
        if not got:
            break
        buf += got.replace(b"\r", b"")
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            lines.append(line.decode("utf-8", "replace"))
            if lines[-1].startswith(ready):
                return lines
    return None


def drain(fd):
    """Reads the rest of the output, so the program never waits on it, and
    closes the terminal at its end."""
    def run():
        while chunk(fd):
            pass
        os.close(fd)
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--docs", required=True)
    ap.add_argument("--max-delay", type=float, default=0.3, help="latest kill, seconds after READY")
    ap.add_argument("--ready", default="applicationStart", help="the console line that says loading is over")
    ap.add_argument("--start-timeout", type=float, default=60)
    ap.add_argument("--epoch", type=int, default=1798000000)
    ap.add_argument("--epoch-step", type=int, default=0,
                    help="run N starts at EPOCH + N * EPOCH_STEP (--epoch passed to CMD), so each run writes "
                         "records of its own")
    ap.add_argument("--final-args", default="")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    rng = random.Random(a.seed)
    shutil.rmtree(a.docs, ignore_errors=True)
    os.makedirs(a.docs)
    rec = os.path.join(a.docs, "myTable.json")
    torn = mid_save = in_start = changed = 0
    started = time.time()
    for i in range(a.kills):
        old = read(rec)
        epoch = ["--epoch", str(a.epoch + i * a.epoch_step)] if a.epoch_step else []
        p, tty = launch(cmd + epoch + ["--docs", a.docs])
        why = ""
        early = rng.random() < 0.1
        if early:  # during start-up: loading, cleaning up, the first save
            reader = drain(tty)
            time.sleep(rng.uniform(0, 0.05))
            in_start += 1
        else:
            lines = wait_ready(tty, a.ready, a.start_timeout)
            reader = drain(tty)
            if lines is None:
                why = "no %r line within %g s" % (a.ready, a.start_timeout)
            else:
                complaints = [l for l in lines if l.startswith("myTable.json")]
                if complaints:
                    why = "the start complained: %s" % complaints
                time.sleep(rng.uniform(0, a.max_delay))
        p.send_signal(signal.SIGKILL)
        reader.join()
        p.wait()
        names = os.listdir(a.docs)
        temps = [n for n in names if TEMP.match(n)]
        mine = [n for n in temps if TEMP.match(n).group(2) == str(p.pid)]
        mid_save += len(mine) > 0
        now = read(rec)
        if now is not None:
            if now != old:
                changed += 1
                why = why or check_record(now)
        elif old is not None:
            why = why or "the record is gone"
        # A run killed before it was ready may not have cleaned up yet.
        stale = sorted(set(temps) - set(mine))
        if stale and not early:
            why = why or "temporary files of other runs left: %s" % stale
        if len(mine) > 1:
            why = why or "%d temporary files of the killed run left: %s" % (len(mine), mine)
        bad = [n for n in names if n.startswith("myTable.json.bad")]
        if bad:
            why = why or "a copy was moved aside: %s" % bad
        if why:
            torn += 1
            print("kill %d: %s" % (i + 1, why))
    # The next start after the last kill, run to its end.
    epoch = ["--epoch", str(a.epoch + a.kills * a.epoch_step)] if a.epoch_step else []
    out = subprocess.run(cmd + epoch + ["--docs", a.docs] + a.final_args.split(), capture_output=True, text=True,
                         timeout=300)
    names = os.listdir(a.docs)
    complaints = [l for l in out.stdout.splitlines() if l.startswith("myTable.json")]
    problems = []
    if out.returncode != 0:
        problems.append("final run exited with %d: %s" % (out.returncode, out.stderr[-500:]))
    if complaints:
        problems.append("final run complained: %s" % complaints)
    if any(TEMP.match(n) for n in names):
        problems.append("temporary file left after the final run: %s" % names)
    final = read(rec)
    if final is None or check_record(final):
        problems.append("final record: " + (check_record(final) if final is not None else "missing"))
    for pr in problems:
        print(pr)
    print("kills survived: %d, torn files: %d, kills inside a save: %d, during start-up: %d, "
          "records changed by a killed run: %d, %.1f s"
          % (a.kills - torn, torn, mid_save, in_start, changed, time.time() - started))
    shutil.rmtree(a.docs, ignore_errors=True)
    return 1 if torn or problems else 0


if __name__ == "__main__":
    sys.exit(main())
