#!/usr/bin/env bash
# Load run of the release server on the large benchmark archive:
#
#  1. Uses the archive of scripts/bench-http.sh in $TOVREL_BENCH_DIR (default
#     /var/tmp/tovrel-bench), writing it first when it is missing.
#  2. Starts the server (loopback, a free port, no timing output) and runs
#     LOAD_CONNECTIONS (256) connections for LOAD_SECONDS (60) of mixed valid
#     requests with wrk: single entities at several moments, pages of
#     entities, versions, stream documents, games, game updates, the feed by
#     time and by phase, site updates and asset versions. Every answer must
#     be 200, and no connection may fail; requests that wait longer than
#     LOAD_TIMEOUT (10 s) for their answer are counted apart.
#  3. Samples the server's resident memory every second; after the first
#     WARMUP_SECONDS (15) it must grow by less than 5 %. Under this load
#     the samples wander a few MiB either way from one second to the next
#     (answers in flight, the allocator handing pages back on its timer), so
#     the memory is judged by its level: the median of five samples in a
#     row. The level at the end of the run and the highest level after the
#     warm-up are compared with the level at the end of the warm-up (the
#     five samples around it).
#  4. Starts a second loaded run, sends SIGTERM after STOP_AFTER_SECONDS
#     (10), and measures how long the process takes to end: it must exit
#     with status 0 within the grace and mercy periods (2 s + 3 s).
#  5. Prints the figures and a verdict per requirement (every answer 200,
#     latency p99 at most P99_LIMIT_MS (100), memory, stop); exits 1 when
#     any is missed.
#
# TOVREL_SERVER names a ready server program instead of the release build.
# LOAD_ROUTES=1 shows where the latency of run 1 goes: the server prints a
# timing line per answer (from the request read to the answer made, so
# waiting for a lane or a lock counts, the socket's queues do not), and a
# table gives each route's count and percentiles and how many of its answers
# took longer than the p99 of all of them. The timing lines cost the server
# a little, so the verdicts of such a run are not the plain figures.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cache="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
archive="$cache/archive"
seconds="${LOAD_SECONDS:-60}"
connections="${LOAD_CONNECTIONS:-256}"
threads="${LOAD_THREADS:-8}"
warmup="${WARMUP_SECONDS:-15}"
stop_after="${STOP_AFTER_SECONDS:-10}"
timeout="${LOAD_TIMEOUT:-10}"
readonly grace_and_mercy=5       # the web server's default grace (2 s) and mercy (3 s)
readonly stop_margin=0.5         # process teardown after the mercy period
readonly growth_limit_percent=5
p99_limit_ms="${P99_LIMIT_MS:-100}"
routes="${LOAD_ROUTES:-0}"

fail() {
  echo "load: $*" >&2
  exit 1
}

# --- tools and programs -------------------------------------------------------
bash scripts/setup.sh wrk
# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

prepare_release_server "$root" "$archive"

# --- scratch folder and clean-up -------------------------------------------------
work="$(mktemp -d /tmp/tovrel-load.XXXXXX)"
server_pid=""
sampler_pid=""
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() { echo "$EPOCHREALTIME"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

# Starts the server on a fresh port; sets server_pid and base.
start_server() { BENCH_TIME_RESPONSES="$routes" start_bench_server "$work" "$archive"; }

# --- the mix of valid requests -------------------------------------------------------
asset_resource="${ASSET%%/*}"
asset_version="${ASSET#*/}"
paths=(
  "/tovrel/v2/entities?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "/tovrel/v2/entities?type=$ENTITY_TYPE&id=$ENTITY_ID&at=2020-08-21T12:00:00Z"
  "/tovrel/v2/entities?type=$ENTITY_TYPE&id=$ENTITY_ID&at=2020-08-22T06:00:00Z"
  "/tovrel/v2/entities?type=$PAGE_TYPE&at=2020-08-23T00:00:00Z&count=20"
  "/tovrel/v2/entities?type=$PAGE_TYPE&count=100"
  "/tovrel/v2/entities?type=$PAGE_TYPE&count=10&order=asc"
  "/tovrel/v2/versions?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "/tovrel/v2/versions?type=$ENTITY_TYPE&id=$ENTITY_ID&after=2020-08-22T00:00:00Z&count=5"
  "/tovrel/v2/versions?type=stream&after=$STREAM_AFTER"
  "/tovrel/v1/games?season=$GAMES_SEASON"
  "/tovrel/v1/games?season=$GAMES_SEASON&day=1"
  "/tovrel/v1/games/updates?season=$GAMES_SEASON&day=1&count=50"
  "/tovrel/feed/global?start=$FEED_START&limit=100"
  "/tovrel/feed/global?start=$FEED_START&limit=10&category=1"
  "/tovrel/feed/global?season=1&phase=2&limit=50"
  "/tovrel/v1/site/updates"
  "/tovrel/v1/assets/$ASSET"
  "/tovrel/v1/assets/$asset_resource/$((asset_version / 2))"
)

start_server
load_rss_kib=$(rss_kib "$server_pid")
echo "load: server $server_pid on $base; resident memory after loading $((load_rss_kib / 1024)) MiB"

# Every path must answer 200 before the run; the answers' sizes are shown.
lua_paths=""
for path in "${paths[@]}"; do
  read -r status size < <(curl -s -o /dev/null --max-time 60 -w '%{http_code} %{size_download}\n' "$base$path")
  printf '  %3s %9s B  %s\n' "$status" "$size" "$path"
  [ "$status" = 200 ] || fail "GET $path answered $status before the load"
  lua_paths+="  \"$path\","$'\n'
done

# wrk script: the paths in turn (each thread starting elsewhere in the list),
# and a count of every answer that is not 200.
cat >"$work/mix.lua" <<EOF
local paths = {
$lua_paths}
local threads = {}
local next_id = 0
function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end
function init(args)
  position = id * 7
  not_ok = 0
end
function request()
  position = position + 1
  return wrk.format("GET", paths[(position % #paths) + 1])
end
function response(status, headers, body)
  if status ~= 200 then not_ok = not_ok + 1 end
end
function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + thread:get("not_ok") end
  io.write(string.format("answers other than 200: %d\n", total))
end
EOF

# Resident memory, one sample a second, as "second kib".
sample_memory() {
  local t=0 kib
  while kib=$(rss_kib "$1") && [ -n "$kib" ]; do
    echo "$t $kib"
    t=$((t + 1))
    sleep 1
  done
}

# --- run 1: the load ------------------------------------------------------------------
echo "load: $connections connections, $threads threads, $seconds s of ${#paths[@]} mixed paths"
sample_memory "$server_pid" >"$work/rss.txt" &
sampler_pid=$!
wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout "${timeout}s" --latency -s "$work/mix.lua" "$base" >"$work/wrk1.txt" 2>&1 || true
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
sampler_pid=""
cat "$work/wrk1.txt"
kill -0 "$server_pid" 2>/dev/null || fail "the server ended during the load"

# Where the time goes, per route and query (LOAD_ROUTES=1): a timing line
# reads "<route> + <query pairs> -> <duration>" between terminal escapes.
if [ "$routes" = 1 ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$work/server.log" | awk '
    {
      at = index($0, "-> "); if (at == 0) next
      key = substr($0, 1, at - 1); sub(/ +$/, "", key); d = substr($0, at + 3)
      if (!match(d, /^[0-9.]+/)) next
      number = substr(d, 1, RLENGTH); unit = substr(d, RLENGTH + 1)
      if (unit == "ms") ms = number
      else if (unit == "s") ms = number * 1000
      else if (unit == "ns") ms = number / 1000000
      else ms = number / 1000
      printf "%s\t%.6f\n", key, ms
    }' >"$work/times.tsv"
  sort -t"$(printf '\t')" -k2,2g "$work/times.tsv" | awk -F'\t' '{ v[NR] = $2 } END {
    if (NR == 0) exit; i = int(NR * 0.99); if (i < NR * 0.99) i++; printf "%.2f\n", v[i] }' >"$work/p99.txt"
  all_p99=$(cat "$work/p99.txt")
  echo "load: time from request to answer in the server, per route (ms); all answers: p99 ${all_p99:-?}"
  printf '%9s %8s %9s %9s %9s %9s  %s\n' "over p99" count p50 p90 p99 max "route + query"
  sort -t"$(printf '\t')" -k1,1 -k2,2g "$work/times.tsv" >"$work/by_route.tsv"
  awk -F'\t' -v limit="${all_p99:-0}" '
    function at(k, p,   i) { i = int(n[k] * p); if (i < n[k] * p) i++; return i }
    NR == FNR { n[$1]++; if ($2 + 0 > limit + 0) over[$1]++; next }
    {
      k = $1; c = ++seen[k]
      if (c == at(k, 0.5)) p50[k] = $2
      if (c == at(k, 0.9)) p90[k] = $2
      if (c == at(k, 0.99)) p99[k] = $2
      if (c == n[k]) printf "%9d %8d %9.2f %9.2f %9.2f %9.1f  %s\n", over[k], n[k], p50[k], p90[k], p99[k], $2, k
    }' "$work/by_route.tsv" "$work/by_route.tsv" | sort -k1,1nr -k4,4nr
fi

requests=$(awk '/requests in/ { print $1 }' "$work/wrk1.txt")
rate=$(awk '/Requests\/sec:/ { print $2 }' "$work/wrk1.txt")
not_ok=$(awk '/answers other than 200:/ { print $5 }' "$work/wrk1.txt")
# Connect, read and write errors are failures of the server; a timeout is
# an answer that took longer than wrk waits (LOAD_TIMEOUT), shown apart.
socket_errors=$(awk '/Socket errors:/ { gsub(",", ""); print $4 + $6 + $8 }' "$work/wrk1.txt")
socket_errors=${socket_errors:-0}
timeouts=$(awk '/Socket errors:/ { print $10 }' "$work/wrk1.txt")
timeouts=${timeouts:-0}
p50=$(awk '/^ +50%/ { print $2 }' "$work/wrk1.txt")
p99=$(awk '/^ +99%/ { print $2 }' "$work/wrk1.txt")
[ -n "$requests" ] && [ -n "$not_ok" ] || fail "wrk gave no figures"

# The level at sample i: the median of samples i-2 to i+2.
read -r base_kib last_kib max_kib samples < <(awk -v warmup="$warmup" '
  function level(i,   j, k, t, v) {
    for (j = 0; j < 5; j++) v[j] = kib[i - 2 + j]
    for (j = 1; j < 5; j++) for (k = j; k > 0 && v[k - 1] > v[k]; k--) { t = v[k]; v[k] = v[k - 1]; v[k - 1] = t }
    return v[2]
  }
  { second[NR] = $1; kib[NR] = $2 }
  END {
    for (i = 3; i <= NR - 2; i++) {
      if (second[i] == warmup) base = level(i)
      if (second[i] >= warmup) { l = level(i); if (l > max) max = l; n++ }
    }
    printf "%d %d %d %d\n", base, (NR >= 5 ? level(NR - 2) : 0), max, n
  }' "$work/rss.txt")
[ "$base_kib" -gt 0 ] || fail "no memory sample at the end of the warm-up ($warmup s)"
growth_last=$(awk -v a="$base_kib" -v b="$last_kib" 'BEGIN { printf "%.2f", (b - a) * 100 / a }')
growth_max=$(awk -v a="$base_kib" -v b="$max_kib" 'BEGIN { printf "%.2f", (b - a) * 100 / a }')
echo "load: resident memory every second (s KiB):"
awk '{ printf "%s%s:%d", (NR == 1 ? "  " : (NR % 10 == 1 ? "\n  " : " ")), $1, $2 / 1024 } END { print " (MiB)" }' "$work/rss.txt"

# --- run 2: SIGTERM in the middle of the load --------------------------------------------
wrk -t"$threads" -c"$connections" -d"$((stop_after + 20))s" --timeout "${timeout}s" -s "$work/mix.lua" "$base" >"$work/wrk2.txt" 2>&1 &
wrk_pid=$!
sleep "$stop_after"
sent=$(now)
kill -TERM "$server_pid"
set +e
wait "$server_pid"
exit_status=$?
set -e
ended=$(now)
server_pid=""
stop_seconds=$(elapsed "$sent" "$ended")
kill "$wrk_pid" 2>/dev/null || true
wait "$wrk_pid" 2>/dev/null || true

# --- verdicts ---------------------------------------------------------------------------
problems=0
word=""
judge() {
  if [ "$1" = 1 ]; then word=met; else
    word=MISSED
    problems=$((problems + 1))
  fi
}
echo
printf 'requests:         %s in %s s (%s r/s), %s connections, latency p50 %s p99 %s\n' "$requests" "$seconds" "$rate" \
  "$connections" "$p50" "$p99"
printf 'slow answers:     %s requests not answered within %s s\n' "$timeouts" "$timeout"
p99_ms=$(awk -v t="$p99" 'BEGIN {
  if (t ~ /us$/) v = t / 1000; else if (t ~ /ms$/) v = t + 0; else if (t ~ /m$/) v = t * 60000; else if (t ~ /s$/) v = t * 1000
  else v = -1; print v }')
judge "$(awk -v v="$p99_ms" -v limit="$p99_limit_ms" 'BEGIN { print (v >= 0 && v <= limit) ? 1 : 0 }')"
printf 'latency p99:      %s (at most %s ms): %s\n' "$p99" "$p99_limit_ms" "$word"
judge "$([ "$not_ok" = 0 ] && [ "$socket_errors" = 0 ] && echo 1 || echo 0)"
printf 'error answers:    %s answers other than 200, %s connect/read/write errors: %s\n' "$not_ok" "$socket_errors" "$word"
judge "$(awk -v g="$growth_last" -v m="$growth_max" -v limit="$growth_limit_percent" 'BEGIN { print (g < limit && m < limit) ? 1 : 0 }')"
printf 'resident memory:  %d MiB after loading; level %d MiB at %d s, %d MiB at the end (%+.2f %%), at most %d MiB (%+.2f %%) over %d levels: %s\n' \
  $((load_rss_kib / 1024)) $((base_kib / 1024)) "$warmup" $((last_kib / 1024)) "$growth_last" $((max_kib / 1024)) "$growth_max" \
  "$samples" "$word"
judge "$(awk -v s="$stop_seconds" -v limit="$grace_and_mercy" -v margin="$stop_margin" -v status="$exit_status" \
  'BEGIN { print (status == 0 && s <= limit + margin) ? 1 : 0 }')"
printf 'SIGTERM at %s s:  exit status %s after %s s (grace + mercy %s s): %s\n' "$stop_after" "$exit_status" "$stop_seconds" \
  "$grace_and_mercy" "$word"
[ "$problems" = 0 ] || exit 1
