#!/usr/bin/env python3
"""The games tour: with the app's own binary, headless, from a fresh
documents folder, it finishes the first jigsaw picture piece by piece, goes
home, then wins a dance game of twelve rounds, and goes home again.

The pieces in the slots and the dance series depend on the moment they are
shuffled, so the tour is written in three passes of the same deterministic
run: each pass replays the script so far and dumps what the next part needs
(the loose pieces and their places, then the series).

    games_tour.py NUBIK WORK
"""
import json
import os
import shutil
import subprocess
import sys

MOVE_MS = {1: 1200, 2: 1200, 3: 800, 4: 1000, 5: 1200, 6: 1200}
BUTTONS = {1: (240, 120), 2: (600, 120), 3: (680, 380), 4: (600, 680), 5: (240, 680), 6: (180, 380)}
BAD = ["cannot load", "cannot read", "no scene named", "no sequence named", "runtime error"]


def run(nubik, work, lines, tag):
    docs = os.path.join(work, "docs")
    shutil.rmtree(docs, ignore_errors=True)
    os.makedirs(docs)
    script = os.path.join(work, tag + ".txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.run([nubik, "--headless", "--docs", docs, "--script", script], cwd=work,
                       capture_output=True, text=True)
    out = p.stdout + p.stderr
    if p.returncode != 0:
        sys.exit(f"{tag}: nubik exited with {p.returncode}\n{out[-4000:]}")
    for bad in BAD:
        if bad in out:
            sys.exit(f"{tag}: the tour printed \"{bad}\"\n{out[-4000:]}")
    return out


def dump(work, name):
    with open(os.path.join(work, name)) as f:
        return json.load(f)


def centre(d, name):
    for o in d["objects"]:
        if o["name"] == name:
            b = o["bounds"]
            return (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
    sys.exit(f"no object {name} in the dump")


def main():
    nubik, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # Pass 1: into the jigsaw, to see the loose pieces.
    script = ["wait 500", "tap 682 90", "wait 100", "dump tour_puzzle.json"]
    run(nubik, work, script, "pass1")
    d = dump(work, "tour_puzzle.json")
    g = d["globals"]["puzzle"]
    if d["scene"] != "scena_puzzle" or g["current"] != 1:
        sys.exit("pass 1: not on the first jigsaw picture")
    homes = [centre(d, f"piece_{i + 1}") for i in range(3)]
    places = {n: centre(d, f"rif_{n}") for n in range(1, 17)}
    slots = [s["piece"] if s else 0 for s in g["slots"]]
    reserve = list(g["reserve"])
    # Each piece goes to its place; its slot takes the next one of the reserve.
    while any(slots):
        i = next(k for k in range(3) if slots[k])
        (x1, y1), (x2, y2) = homes[i], places[slots[i]]
        script.append(f"drag {x1:.1f} {y1:.1f} {x2:.1f} {y2:.1f} 300")
        slots[i] = reserve.pop(0) if reserve else 0
    script += ["dump tour_puzzle_done.json", "tap 220 41", "wait 300",
               "tap 454 944", "wait 300", "tap 120 904", "wait 1300", "dump tour_dance.json"]

    # Pass 2: the picture finished, into the dance and a game started, to read the series.
    run(nubik, work, script, "pass2")
    done = dump(work, "tour_puzzle_done.json")
    if done["myTable"]["pieces"][0] != [1] * 16:
        sys.exit("pass 2: the first picture was not finished: " + str(done["myTable"]["pieces"][0]))
    d = dump(work, "tour_dance.json")
    series = d["globals"]["dance"]["listGioco"]
    if d["scene"] != "scena_dance" or len(series) != 12:
        sys.exit("pass 2: no dance game running")

    # Pass 3: repeat the series round by round, waiting out each move, the
    # closing cycle and the next demonstration.
    script.append(f"wait {MOVE_MS[series[0]] + 400}")
    for rnd in range(1, 13):
        for i in range(rnd):
            x, y = BUTTONS[series[i]]
            script.append(f"tap {x} {y}")
            if i < rnd - 1:
                script.append(f"wait {MOVE_MS[series[i]] + 150}")
        last = MOVE_MS[series[rnd - 1]] + 900
        demo = sum(MOVE_MS[series[i]] for i in range(min(rnd + 1, 12))) if rnd < 12 else 0
        script.append(f"wait {last + demo + 400}")
    script += ["dump tour_won.json", "tap 80 60", "wait 500", "dump tour_end.json"]
    out = run(nubik, work, script, "pass3")

    won = dump(work, "tour_won.json")
    names = [o["name"] for o in won["objects"]]
    if "WellDone" not in names or won["myTable"]["countJigsaw"] != 5:
        sys.exit("pass 3: the dance game was not won: " + json.dumps(won["globals"].get("dance")))
    end = dump(work, "tour_end.json")
    if end["scene"] != "menu":
        sys.exit("pass 3: the tour did not end on the home screen")
    if end["myTable"]["pieces"][0] != [1] * 16 or end["myTable"]["countJigsaw"] != 5:
        sys.exit("pass 3: the saved record lost the finished picture or the dance step")
    builds = out.count("create SCENE MENU")
    if builds != 3:
        sys.exit(f"pass 3: the home scene was built {builds} times, expected 3")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
