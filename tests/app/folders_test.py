#!/usr/bin/env python3
"""Each source folder includes only the folders it builds on.

engine <- core <- kit <- the scenes (home, games, care, greetings; never
one another) <- app. The backends under platform/ build on engine only
(and on the GL renderer or the headless one where they draw with it);
launch picks a backend. A quoted include of another folder breaks the
order; the failures name the file, the line and the include.

Usage: folders_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

SCENES = ["home", "games", "care", "greetings"]
# Folder -> the folders its files may include (its own always).
MAY_INCLUDE = {
    "engine": [],
    "core": ["engine"],
    "kit": ["engine", "core"],
    **{s: ["engine", "core", "kit"] for s in SCENES},
    "app": ["engine", "core", "kit"] + SCENES,
    "platform/gl": ["engine"],
    "platform/headless": ["engine"],
    "platform/sdl": ["engine", "platform/gl"],
    "platform/web": ["engine", "platform/gl", "platform/headless"],
    "platform/launch": ["engine", "platform/headless", "platform/sdl"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The folder of MAY_INCLUDE an include path or a source path lies in."""
    parts = pathlib.PurePosixPath(path).parts
    two = "/".join(parts[:2])
    return two if two in MAY_INCLUDE else parts[0] if parts[0] in MAY_INCLUDE else None


def main(root):
    root = pathlib.Path(root)
    faults, files = [], 0
    for folder, allowed in MAY_INCLUDE.items():
        ok = set(allowed) | {folder}
        for src in sorted((root / folder).rglob("*")):
            if src.suffix not in (".cpp", ".h", ".mm", ".c") or not src.is_file():
                continue
            rel = src.relative_to(root).as_posix()
            if folder_of(rel) != folder:  # a folder of its own (platform/web in platform)
                continue
            files += 1
            for n, line in enumerate(src.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                to = folder_of(m.group(1))
                if to is not None and to not in ok:
                    faults.append(f"{rel}:{n}: includes {m.group(1)} ({folder} builds on {', '.join(sorted(allowed)) or 'nothing'})")
    if files == 0:
        print(f"no sources under {root}")
        return 1
    for f in faults:
        print(f)
    print(f"{files} files looked at, {len(faults)} includes out of order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
