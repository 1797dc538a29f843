#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time each.
#
#   fuzz/run.sh <build dir> [seconds per target] [targets at once] [target...]
#
# The seed corpora are written afresh into <build dir>/fuzz-seeds/<target>;
# what a target discovers is kept in <build dir>/fuzz-corpus/<target> and
# reused by the next run; a crashing, leaking or hanging input is saved under
# <build dir>/fuzz-findings/<target>/ and its log in
# <build dir>/fuzz-logs/<target>.log. At the end a table gives each target's
# executions and outcome; the status is non-zero when any target found
# something.
set -uo pipefail

build=${1:?usage: fuzz/run.sh <build dir> [seconds] [jobs] [target...]}
seconds=${2:-15}
jobs=${3:-4}
shift $(( $# < 3 ? $# : 3 ))
build=$(cd "$build" && pwd)

seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
findings=$build/fuzz-findings
logs=$build/fuzz-logs
mkdir -p "$seeds" "$corpus" "$findings" "$logs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for program in "$build"/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $build/fuzz" >&2; exit 1; }

rm -rf "$seeds"
"$build/testing/fuzz_seeds/fuzz_seed_writer" "$seeds" "${targets[@]}" >/dev/null || exit 1

run_target() {
  local target=$1
  mkdir -p "$corpus/$target" "$findings/$target"
  # Leaks are reported at exit of each input's run; -timeout makes an input
  # that runs for 10 s a finding (a hang).
  "$build/fuzz/fuzz_$target" "$corpus/$target" "$seeds/$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/$target/" >"$logs/$target.log" 2>&1
  echo $? >"$logs/$target.status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at once"
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-18s %14s  %s\n' target executions outcome
for target in "${targets[@]}"; do
  log=$logs/$target.log
  status=$(cat "$logs/$target.status" 2>/dev/null || echo '?')
  # libFuzzer's final statistics; the "#N DONE" line when they are missing.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*DONE.*/\1/p' "$log" | tail -1)
  if [ "$status" = 0 ]; then
    outcome=ok
  else
    failed=1
    outcome="FOUND (status $status): $(grep -m1 -E 'ERROR:|runtime error|Timeout|leak' "$log" || echo "see $log")"
  fi
  printf '%-18s %14s  %s\n' "$target" "${runs:-?}" "$outcome"
done
if [ "$failed" != 0 ]; then
  # The end of each failing target's log, so that an unattended run shows
  # the report itself and not only where it was kept.
  for target in "${targets[@]}"; do
    [ "$(cat "$logs/$target.status" 2>/dev/null)" = 0 ] && continue
    echo "== $target: last lines of $logs/$target.log" >&2
    tail -n 60 "$logs/$target.log" >&2
  done
  echo "fuzz: findings are in $findings, logs in $logs" >&2
fi
exit "$failed"
