#!/usr/bin/env bash
# Plays every tour script with the headless app on the screens the layout
# is worked out for, and keeps everything each run leaves: the console, the
# dumps, the screenshots, the mixed audio and the documents folder. Two
# builds give byte-identical folders when they behave the same:
#   scripts/tour_outputs.sh build/release/platform/launch/nubik /tmp/before
#   scripts/tour_outputs.sh build/release/platform/launch/nubik /tmp/after
#   diff -r /tmp/before /tmp/after
set -euo pipefail
nubik=$(realpath "$1")
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
assets=$(dirname "$nubik")/../../assets
rm -rf "$out"
mkdir -p "$out"
# Each tour as name=path under tests/; the names stay those of earlier runs.
for entry in home_tour=home/tour.txt games_timed_tour=games/timed_tour.txt greetings_tour=greetings/tour.txt \
             reliability_visit=reliability/visit.txt reliability_saves=reliability/saves.txt; do
  name=${entry%%=*}
  tour=${entry#*=}
  [ -f "$root/tests/$tour" ] || continue
  for screen in 768x1024 1536x2048 640x960 640x1136; do
    w="$out/$name/$screen"
    mkdir -p "$w/docs"
    cp "$assets/imgs/background_1.jpg" "$w/photo.jpg"
    (cd "$w" && "$nubik" --headless --docs "$w/docs" --screen "$screen" --seed 7 \
        --audio-out "$w/audio.wav" --script "$root/tests/$tour" > console.txt 2> stderr.txt) ||
      echo "exit $?" >> "$w/stderr.txt"
    rm -f "$w/photo.jpg" "$w/docs/myTable.json.lock"
    # The folder's own path appears in lines that name files; keep it out.
    sed -i "s|$w|WORK|g" "$w/console.txt" "$w/stderr.txt" $(find "$w" -name '*.json')
  done
done
echo "tour outputs in $out: $(find "$out" -type f | wc -l) files"
