#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 600) from its seed
# corpus. A crash stops the run with the input kept under
# build/fuzz/findings/<target>/; copy it into fuzz/corpus/<target>/ once
# fixed, so it stays a regression input.
# With FUZZ_SEED set, every target starts from that seed, so a run repeats
# the same inputs (a slower machine runs a prefix of them).
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$1
seconds=${2:-600}
seed=${FUZZ_SEED:-}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bin in "$build"/fuzz/fuzz_*; do
  t=$(basename "$bin"); t=${t#fuzz_}
  work="$build/findings/$t"
  rm -rf "$work"; mkdir -p "$work/corpus"
  cp "$here/corpus/$t"/* "$work/corpus/" 2>/dev/null || true
  echo "fuzz $t: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$bin" -max_total_time="$seconds" ${seed:+-seed=$seed} -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$here/corpus/$t" \
      > "$work/log.txt" 2>&1; then
    echo "fuzz $t: FINDING, see $work/log.txt"; tail -40 "$work/log.txt"; status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$work/log.txt" | tail -2 || true
  fi
done
exit $status
