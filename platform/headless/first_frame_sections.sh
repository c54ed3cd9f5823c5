#!/usr/bin/env bash
# Writes the link order of the program's own functions: those the headless
# app runs from its start through its first home frame and 10 s on the home
# screen (both frames drawn by the software renderer) come first, so that
# the code of a run sits in a few pages instead of being spread over the
# whole program. The release build links by this list (CMakeLists.txt);
# run again after big changes to the code a start runs:
#   platform/headless/first_frame_sections.sh build/release/platform/launch/nubik [build/release/bench/app/bench_app]
# With the benchmark program, the functions its headless memory child runs
# (the same start in its own process) follow, so that it lays its code out
# as the app does. Needs valgrind. Names the list has and the program not
# are passed over.
set -euo pipefail
nubik=$(realpath "$1")
bench=${2:+$(realpath "$2")}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/platform/headless/first_frame_sections.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs"
printf 'screenshot %s/first.png\nwait 10000\nscreenshot %s/later.png\n' "$work" "$work" > "$work/script.txt"
(cd "$work" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/calls.out" \
    "$nubik" --headless --docs "$work/docs" --script "$work/script.txt" > "$work/console.txt" 2>&1)
# The functions that ran in the program itself (not in the libraries), in
# the order the profile names them; each is its own section, ".text.NAME"
# (main and what runs before it: ".text.startup.NAME").
sections() {
awk -v prog="$1" '
  # Names are given once, "(id) name", and later by "(id)" alone; objects
  # and functions may first be named where they are called (cob=, cfn=).
  function named(line, tab,   id, name) {
    id = line; sub(/^[a-z]+=/, "", id); name = id; sub(/\).*/, ")", id); sub(/^\([0-9]+\) ?/, "", name)
    if (name != "") tab[id] = name
    return tab[id]
  }
  /^c?ob=/ { o = named($0, obs); if ($0 ~ /^ob=/) ob = o; next }
  /^cfn=/ { named($0, fns); next }
  /^fn=/ { f = named($0, fns)
           if (ob == prog && !(f in seen)) {
             seen[f] = 1; print ".text." f; print ".text.startup." f
             # A complete constructor or destructor is named after its base
             # one, whose section holds both.
             g = f; gsub(/C1E/, "C2E", g); gsub(/D1E/, "D2E", g)
             if (g != f) print ".text." g
           } }
' "$2"
}
sections "$nubik" "$work/calls.out" > "$out"
if [ -n "$bench" ]; then
  (cd "$work" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/bench.out" \
      "$bench" --headless-memory-child > "$work/bench.txt" 2>&1)
  sections "$bench" "$work/bench.out" | awk 'NR == FNR { have[$0] = 1; next } !($0 in have)' "$out" - >> "$out"
fi
echo "$(grep -c "^.text.startup." "$out") functions in $out (programs built before keep their order until linked again)"
