#!/usr/bin/env bash
# Feed selections over HTTP, side by side for one or more server programs
# and on each of the benchmark archive's feed layouts: the key-order feed
# (TOVREL_BENCH_DIR, default /var/tmp/tovrel-bench) and the concurrent-games
# feed, whose stored, time and key orders all differ (TOVREL_BENCH_DIR_SECOND,
# default /var/tmp/tovrel-bench-concurrent-games). Each archive is written
# once when missing (see bench-lib.sh).
#
# For every archive, in each of ROUNDS (default 3) rounds, every program in
# turn serves each selection on a fresh server: asked once (the first call,
# which reads what the feed keeps in memory afterwards), once more to warm
# it, and then REPEATS (default 5) times. The table gives, per program, the
# median first call and the median of the rounds' median repeats, in
# milliseconds as curl measures the whole exchange. The
# selections are those that read the most: a category that no event has, at
# the middle of the feed and with no moment (every pass down to the whole
# index meets every event), and the two newest events.
#
# TOVREL_SERVERS: the programs, separated by blanks (default: the release
# build's server). All traffic stays on 127.0.0.1.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fail() {
  echo "bench-feed: $*" >&2
  exit 1
}

# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

repeats="${REPEATS:-5}"
rounds="${ROUNDS:-3}"
first_dir="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
second_dir="${TOVREL_BENCH_DIR_SECOND:-/var/tmp/tovrel-bench-concurrent-games}"
[ -n "${TOVREL_SERVERS:-}" ] && TOVREL_SERVER="${TOVREL_SERVERS%% *}"

scratch_with_server_cleanup feed

millis() { curl -s -o /dev/null --max-time 120 -w '%{time_total}' "$1" | awk '{ printf "%.1f", $1 * 1000 }'; }

declare -A firsts repeats_of
printf '%-17s %-22s %10s %10s  %s\n' layout selection "first ms" "repeat ms" program
for layout_dir in "$first_dir" "$second_dir"; do
  archive="$layout_dir/archive"
  layout_env=""
  FEED_LAYOUT=""
  [ "$layout_dir" = "$second_dir" ] && layout_env=concurrent-games
  TOVREL_BENCH_FEED_LAYOUT="$layout_env" prepare_release_server "$root" "$archive"
  read -r -a servers <<<"${TOVREL_SERVERS:-$server}"
  selections=("category_99_middle|/tovrel/feed/global?limit=1&category=99&start=$FEED_START"
    "category_99_no_time|/tovrel/feed/global?limit=1&category=99"
    "limit_2|/tovrel/feed/global?limit=2")
  firsts=()
  repeats_of=()
  for _ in $(seq 1 "$rounds"); do
    for i in "${!servers[@]}"; do
      server="${servers[$i]}"
      [ -x "$server" ] || fail "no server program at $server"
      for s in "${!selections[@]}"; do
        start_bench_server "$work" "$archive"
        url="$base${selections[$s]#*|}"
        firsts[$i,$s]+=" $(millis "$url")"
        millis "$url" >/dev/null
        times=()
        for _ in $(seq 1 "$repeats"); do times+=("$(millis "$url")"); done
        repeats_of[$i,$s]+=" $(median_of 1 "${times[@]}")"
        kill -TERM "$server_pid"
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
      done
    done
  done
  for s in "${!selections[@]}"; do
    for i in "${!servers[@]}"; do
      # shellcheck disable=SC2086
      printf '%-17s %-22s %10s %10s  [%s] %s\n' "${FEED_LAYOUT:-key-order}" "${selections[$s]%%|*}" \
        "$(median_of 1 ${firsts[$i,$s]})" "$(median_of 1 ${repeats_of[$i,$s]})" "$i" "${servers[$i]}"
    done
  done
done
