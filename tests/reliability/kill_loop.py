#!/usr/bin/env python3
"""Kills a program that saves the record, again and again, with SIGKILL at
random moments, and checks after each kill that "myTable.json" decodes as a
whole record (the old one or the new one), that at most the one temporary
file of the killed run is left, and that no copy was ever moved aside. A
last run to its end must load the record without a complaint and leave no
temporary file.

  kill_loop.py --kills N --seed S --docs DIR --max-delay SECONDS -- CMD...
CMD is run with "--docs DIR" appended; a final run gets FINAL_ARGS too.
"""
import argparse, json, os, random, shutil, signal, subprocess, sys, time

KEYS = ["music", "starStage", "levelSalute", "levelFelicita", "levelEnerigia", "levelFame",
        "timeSalute", "timeFelicita", "timeEnerigia", "timeFame", "levelSorriso", "rotolo_Score",
        "pulizia_Score", "corsa_Score", "countJigsaw", "puzzleOpen", "pieces"]


def check_record(path):
    with open(path, "rb") as f:
        raw = f.read()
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--docs", required=True)
    ap.add_argument("--max-delay", type=float, default=0.3)
    ap.add_argument("--min-delay", type=float, default=0.0)
    ap.add_argument("--final-args", default="")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    rng = random.Random(a.seed)
    shutil.rmtree(a.docs, ignore_errors=True)
    os.makedirs(a.docs)
    rec = os.path.join(a.docs, "myTable.json")
    torn = 0
    mid_save = 0
    had_record = False
    started = time.time()
    for i in range(a.kills):
        p = subprocess.Popen(cmd + ["--docs", a.docs], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(a.min_delay, a.max_delay))
        p.send_signal(signal.SIGKILL)
        p.wait()
        names = os.listdir(a.docs)
        temps = [n for n in names if n.startswith("myTable.json.tmp")]
        bad = [n for n in names if n.startswith("myTable.json.bad")]
        mid_save += len(temps) > 0
        why = ""
        if os.path.exists(rec):
            why = check_record(rec)
            had_record = True
        elif had_record:  # a slow start may be killed before its first save
            why = "the record is gone"
        if len(temps) > 1:
            why = why or "%d temporary files left: %s" % (len(temps), temps)
        if bad:
            why = why or "a copy was moved aside: %s" % bad
        if why:
            torn += 1
            print("kill %d: %s" % (i + 1, why))
    # The next start after the last kill, run to its end.
    out = subprocess.run(cmd + ["--docs", a.docs] + a.final_args.split(), capture_output=True, text=True,
                         timeout=300)
    names = os.listdir(a.docs)
    complaints = [l for l in out.stdout.splitlines() if l.startswith("myTable.json")]
    problems = []
    if out.returncode != 0:
        problems.append("final run exited with %d: %s" % (out.returncode, out.stderr[-500:]))
    if complaints:
        problems.append("final run complained: %s" % complaints)
    if any(n.startswith("myTable.json.tmp") for n in names):
        problems.append("temporary file left after the final run: %s" % names)
    if os.path.exists(rec) and check_record(rec):
        problems.append("final record: " + check_record(rec))
    for pr in problems:
        print(pr)
    print("kills survived: %d, torn files: %d, kills inside a save: %d, %.1f s"
          % (a.kills - torn, torn, mid_save, time.time() - started))
    shutil.rmtree(a.docs, ignore_errors=True)
    return 1 if torn or problems else 0


if __name__ == "__main__":
    sys.exit(main())
