#!/usr/bin/env python3
"""Runs a full visit of the app under strace and fails on any socket that is
not a local Unix socket (the display or the sound server), and on any
networking library the binary links directly.

  network_check.py NUBIK SCRIPT WORKDIR [ASSETS CARD_SCRIPT]
The headless run always; the desktop window too when Xvfb is installed;
with ASSETS and CARD_SCRIPT also a card composed, saved and sent (on a
640 x 1136 screen, the asset tree's first background as the photo).
"""
import os, re, shutil, subprocess, sys

DENY = ("libcurl", "libssl", "libcrypto", "libgnutls", "libnghttp", "libssh", "libsoup", "libwebsockets",
        "libzmq", "libresolv", "libasyncns", "libnss", "libproxy")


def sockets(log):
    seen, bad = 0, []
    with open(log, errors="replace") as f:
        for line in f:
            m = re.search(r"\b(socket|connect|sendto|bind)\((.*)", line)
            if not m:
                continue
            call, rest = m.groups()
            if call == "socket":
                seen += 1
                if not rest.startswith("AF_UNIX") and "= -1" not in rest:
                    bad.append(line.strip())
            elif "sa_family=" in rest and "sa_family=AF_UNIX" not in rest:
                bad.append(line.strip())
    return seen, bad


def run(label, cmd, work, env=None):
    log = os.path.join(work, label + ".strace")
    full = ["strace", "-f", "-qq", "-e", "trace=network", "-o", log] + cmd
    out = subprocess.run(full, capture_output=True, text=True, timeout=600, env=env, cwd=work)
    if out.returncode != 0:
        print("%s: exited with %d\n%s\n%s" % (label, out.returncode, out.stdout[-2000:], out.stderr[-2000:]))
        return False
    seen, bad = sockets(log)
    print("%s: %d sockets, %d not local%s" % (label, seen, len(bad), "".join("\n  " + b for b in bad)))
    return not bad


def main():
    nubik, script, work = (os.path.abspath(a) for a in sys.argv[1:4])
    card = [os.path.abspath(a) for a in sys.argv[4:6]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ok = True
    needed = subprocess.run(["readelf", "-d", nubik], capture_output=True, text=True).stdout
    libs = re.findall(r"Shared library: \[([^\]]+)\]", needed)
    net = [l for l in libs if l.startswith(DENY)]
    print("linked: %s" % " ".join(libs))
    if net:
        print("networking libraries linked: %s" % net)
        ok = False
    # The leak checker cannot run under a tracer; leaks are the other tests' business.
    quiet = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    ok &= run("headless", [nubik, "--headless", "--docs", os.path.join(work, "docs"), "--script", script], work,
              quiet)
    if len(card) == 2 and os.path.exists(card[1]):
        shutil.copyfile(os.path.join(card[0], "imgs", "background_1.jpg"), os.path.join(work, "photo.jpg"))
        ok &= run("card sent", [nubik, "--headless", "--docs", os.path.join(work, "cdocs"), "--screen", "640x1136",
                                "--script", card[1]], work, quiet)
    if shutil.which("xvfb-run"):
        env = dict(quiet, SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        ok &= run("desktop", ["xvfb-run", "-a", nubik, "--desktop-test", "--docs", os.path.join(work, "ddocs"),
                              "--script", script], work, env)
    else:
        print("desktop: skipped, Xvfb is not installed")
    shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
