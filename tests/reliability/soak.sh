#!/usr/bin/env bash
# The long runs: the monkey over SOAK_EVENTS events (a million by default)
# spread over SOAK_SEEDS seeds and three screens, JOBS at a time, under the
# sanitizer build; then 2000 kills of the core's saver and 2000 of the app.
#   tests/reliability/soak.sh ASAN_BUILD_DIR [BUILD_DIR_FOR_THE_APP_KILLS]
# SOAK_PARTS="monkey kills" (the default) picks the parts to run.
set -euo pipefail
asan=$1
release=${2:-$1}
here=$(cd "$(dirname "$0")" && pwd)
events=${SOAK_EVENTS:-1000000}
seeds=${SOAK_SEEDS:-40}
jobs=${JOBS:-$(nproc)}
per=$(( (events + seeds - 1) / seeds ))
logs=$(mktemp -d)
screens=("768x1024 --tall no" "640x1136 --tall yes --platform ios" "1536x2048 --tall no --platform android")
parts=${SOAK_PARTS:-monkey kills}
status=0
if [[ " $parts " == *" monkey "* ]]; then
start=$(date +%s)
for s in $(seq 1 "$seeds"); do
  screen=${screens[$(( s % 3 ))]}
  echo "ASAN_OPTIONS=detect_leaks=1 $asan/tests/reliability/nb_monkey --seed $((1000 + s)) --events $per --screen $screen > $logs/monkey_$s.txt 2>&1 || echo seed $((1000 + s)) failed"
done | xargs -P "$jobs" -I{} sh -c "{}" | tee "$logs/failures.txt"
[ -s "$logs/failures.txt" ] && status=1
took=$(( $(date +%s) - start ))
done_events=$(cat "$logs"/monkey_*.txt | sed -n 's/.*: \([0-9]*\) events,.*/\1/p' | awk '{s+=$1} END {print s+0}')
grep -h "^monkey seed\|ERROR: AddressSanitizer\|runtime error\|LeakSanitizer" "$logs"/monkey_*.txt || true
echo "soak monkey: $done_events events over $seeds seeds in $took s ($(( done_events / (took > 0 ? took : 1) )) events/s with $jobs at a time)"
fi
if [[ " $parts " == *" kills "* ]]; then
python3 "$here/kill_loop.py" --kills 2000 --seed 1500 --max-delay 0.15 --epoch-step 3600 --docs "$logs/kill_saves" \
  --final-args "--cycles 2" -- "$asan/tests/reliability/nb_saver" || status=1
python3 "$here/kill_loop.py" --kills 2000 --seed 1501 --max-delay 0.4 --epoch-step 3600 --docs "$logs/kill_app" \
  --final-args "--script $here/saves.txt" -- "$release/platform/launch/nubik" --headless --script "$here/saves_loop.txt" || status=1
fi
rm -rf "$logs"
exit $status
