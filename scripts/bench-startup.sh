#!/usr/bin/env bash
# Start-up time and resident memory after loading of one or more server
# programs, side by side on the large benchmark archive, measured as
# scripts/bench-http.sh measures them: from the start until the port answers,
# beside `zstd -dc` of the header and index files the server decompresses
# (single-threaded, page cache warm), and the resident memory once the port
# answers beside those files' decompressed size.
#
# Each of ROUNDS (default 7) rounds times zstd once and then every program
# once, in turn, so that the machine's moods fall on all of them alike; the
# table gives each program's median time, its median ratio to the same
# round's zstd time (target 1.2 at most) and its median memory ratio (target
# 1.05 at most).
#
# TOVREL_SERVERS: the programs, separated by blanks (default: the release
# build's server). TOVREL_BENCH_DIR: the archive's folder (default
# /var/tmp/tovrel-bench; written first when missing, see bench-lib.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fail() {
  echo "bench-startup: $*" >&2
  exit 1
}

# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

cache="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
archive="$cache/archive"
rounds="${ROUNDS:-7}"
# With programs named, nothing is built.
[ -n "${TOVREL_SERVERS:-}" ] && TOVREL_SERVER="${TOVREL_SERVERS%% *}"
prepare_release_server "$root" "$archive"
read -r -a servers <<<"${TOVREL_SERVERS:-$server}"
for s in "${servers[@]}"; do [ -x "$s" ] || fail "no server program at $s"; done

scratch_with_server_cleanup startup


index_bytes=$(loaded_index_bytes "$archive")

declare -A times ratios memory
zstd_times=()
for round in $(seq 1 "$rounds"); do
  time_zstd_floor "$archive"
  zstd_times+=("$zstd_seconds")
  line="round $round: zstd -dc $zstd_seconds s"
  for i in "${!servers[@]}"; do
    start_timed_server "${servers[$i]}" "$work" "$archive"
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    times[$i]+=" $load_seconds"
    ratios[$i]+=" $(ratio "$load_seconds" "$zstd_seconds")"
    memory[$i]+=" $(ratio "$rss_bytes" "$index_bytes")"
    line+="   [$i] $load_seconds s"
  done
  echo "$line"
done

echo
echo "archive: $archive; decompressed headers and indexes: $index_bytes bytes; zstd -dc median $(median_of 3 "${zstd_times[@]}") s"
printf '%-4s %10s %14s %14s  %s\n' "" "load s" "load / zstd" "memory ratio" program
for i in "${!servers[@]}"; do
  # shellcheck disable=SC2086
  printf '[%s]  %10s %14s %14s  %s\n' "$i" "$(median_of 3 ${times[$i]})" "$(median_of 3 ${ratios[$i]})" \
    "$(median_of 3 ${memory[$i]})" "${servers[$i]}"
done
