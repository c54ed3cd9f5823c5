#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 600) from its seed
# corpus, FUZZ_JOBS targets at a time (default 1). A crash stops that
# target with the input kept under build/fuzz/findings/<target>/; copy it
# into fuzz/corpus/<target>/ once fixed, so it stays a regression input.
# With FUZZ_SEED set, every target starts from that seed, so a run repeats
# the same inputs (a slower machine runs a prefix of them).
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$1
seconds=${2:-600}
seed=${FUZZ_SEED:-}
jobs=${FUZZ_JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)

# One target; its report goes to findings/<target>/report.txt, and the
# exit status says whether it found something.
run_one() {
  local bin=$1 t work
  t=$(basename "$bin"); t=${t#fuzz_}
  work="$build/findings/$t"
  rm -rf "$work"; mkdir -p "$work/corpus"
  cp "$here/corpus/$t"/* "$work/corpus/" 2>/dev/null || true
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$bin" -max_total_time="$seconds" ${seed:+-seed=$seed} -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$here/corpus/$t" \
      > "$work/log.txt" 2>&1; then
    { echo "fuzz $t: FINDING, see $work/log.txt"; tail -40 "$work/log.txt"; } > "$work/report.txt"
    return 1
  fi
  { echo "fuzz $t: $seconds s, no finding"
    grep -E "stat::number_of_executed_units|cov:" "$work/log.txt" | tail -2 || true; } > "$work/report.txt"
}

status=0
pids=() names=()
for bin in "$build"/fuzz/fuzz_*; do
  t=$(basename "$bin"); t=${t#fuzz_}
  echo "fuzz $t: $seconds s"
  run_one "$bin" & pids+=($!) names+=("$t")
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || status=1
    cat "$build/findings/${names[0]}/report.txt"
    pids=("${pids[@]:1}") names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$build/findings/${names[$i]}/report.txt"
done
exit $status
