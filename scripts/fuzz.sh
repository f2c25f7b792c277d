#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each one briefly:
# first the inputs that once failed (fuzz/regressions/<target>/), then
# fuzzing from the seed corpus (fuzz/corpus/<target>/) for the given time.
# An input that fails is kept in fuzz/regressions/<target>/ (commit it with
# the fix) and the script fails.
#   scripts/fuzz.sh [seconds per target, default 15] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
dir=build-fuzz
CC=${PARLO_FUZZ_CC:-clang-14} CXX=${PARLO_FUZZ_CXX:-clang++-14} \
  scripts/build.sh "$dir" -DPARLO_FUZZ=ON -DPARLO_BUILD_TESTS=OFF -DPARLO_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/fuzz/fuzz-*; do targets+=("${exe##*/fuzz-}"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  exe="$dir/fuzz/fuzz-$t"
  regressions="fuzz/regressions/$t"
  mkdir -p "$regressions" "$work/$t"
  echo "== $t"
  shopt -s nullglob
  kept=("$regressions"/*)
  shopt -u nullglob
  if [ ${#kept[@]} -gt 0 ]; then
    "$exe" "${kept[@]}" >"$work/$t.replay.log" 2>&1 || { cat "$work/$t.replay.log"; echo "$t: a kept input fails again"; exit 1; }
  fi
  # New corpus entries go to a scratch folder; the seeds in the repository stay as they are.
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$regressions/" "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
    tail -60 "$work/$t.log"
    echo "$t: failed; the input is kept in $regressions/"
    exit 1
  fi
  grep -E "stat::number_of_executed_units|cov:" "$work/$t.log" | tail -2
done
echo "fuzzing: no findings"
