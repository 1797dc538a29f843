#!/usr/bin/env bash
# HTTP benchmark of the release server on a large archive, against nginx
# serving the very same answer bytes from files as the ceiling.
#
#  1. Writes the large archive once into $TOVREL_BENCH_DIR (default
#     /var/tmp/tovrel-bench): 10 entity types, 20,000 entities and 1,000,000
#     rows, a games-by-date index of 20,000 games, a feed of 1,000,000 events
#     and the four site files with 500 versions each. Its feed is stored in
#     key order, one event every 30 seconds; TOVREL_BENCH_FEED_LAYOUT=
#     concurrent-games writes it as games played at once instead, so that
#     stored, time and key order all differ (give such an archive a
#     TOVREL_BENCH_DIR of its own; see testing/demo/bench_archive.h).
#  2. Starts the server on it (loopback, a free port, no timing output) and
#     records the load time (start until the port answers) and the resident
#     memory after loading, beside the time `zstd -dc` takes for the header
#     and index files and their decompressed size (scripts/bench-startup.sh
#     compares the load of several programs over many rounds).
#  3. For each route saves the answer bytes, measures the server with wrk,
#     then nginx serving those bytes from files with the same wrk settings.
#     The cached entity, whose ratio has a target, is measured in
#     ENTITY_ROUNDS (5) rounds of the server then nginx; its row gives the
#     median of each and the verdict the median of the rounds' ratios, since
#     one pair of runs on a busy machine can be off by a fifth either way.
#  4. Runs 256 connections for 30 s against the cached entity and counts
#     answers that are not 2xx and socket errors.
#  5. Prints the table and the load and memory ratios with their targets.
#
# All traffic stays on 127.0.0.1 and every run is bounded in time. Settings:
# BENCH_SECONDS (per wrk run, default 10), BENCH_THREADS (4),
# BENCH_CONNECTIONS (64), ENTITY_ROUNDS (5), SOAK_SECONDS (30),
# SOAK_CONNECTIONS (256).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cache="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
archive="$cache/archive"
seconds="${BENCH_SECONDS:-10}"
threads="${BENCH_THREADS:-4}"
connections="${BENCH_CONNECTIONS:-64}"
soak_seconds="${SOAK_SECONDS:-30}"
soak_connections="${SOAK_CONNECTIONS:-256}"
entity_rounds="${ENTITY_ROUNDS:-5}"

fail() {
  echo "bench-http: $*" >&2
  exit 1
}

# --- tools -----------------------------------------------------------------
bash scripts/setup.sh wrk nginx
# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"
# Debian's nginx package may start its own service on port 80; this script
# runs its own nginx and leaves any other alone.

# --- build -----------------------------------------------------------------
# TOVREL_SERVER and TOVREL_GENERATOR name ready programs instead (both
# together skip the build), for trying the script itself on another build.
build="$root/build/release"
server="${TOVREL_SERVER:-$build/player/src/server/tovrel}"
generator="${TOVREL_GENERATOR:-$build/testing/demo/tovrel_demo_archive}"
if [ -z "${TOVREL_SERVER:-}" ] || [ -z "${TOVREL_GENERATOR:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tovrel_demo_archive
  cmake --build --preset release --target tovrel || fail "the server program 'tovrel' could not be built"
fi
[ -x "$server" ] || fail "no server program at $server"
[ -x "$generator" ] || fail "no archive generator at $generator"

# --- archive (once) --------------------------------------------------------
ensure_large_archive "$generator" "$archive"
# ENTITY_TYPE, ENTITY_ID, PAGE_TYPE, GAMES_SEASON, STREAM_AFTER, FEED_START, ASSET
# shellcheck disable=SC1091
source "$archive/targets.env"

# --- scratch folder and clean-up --------------------------------------------
work="$(mktemp -d /tmp/tovrel-bench-http.XXXXXX)"
chmod 755 "$work"  # nginx's workers read the answer files as another user
server_pid=""
nginx_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The middle of its arguments (the mean of the two middle ones for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib() { awk -v bytes="$1" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }

# --- start the server, beside the zstd -dc baseline -------------------------
# The files the server decompresses while loading (see loaded_index_files in
# scripts/bench-lib.sh); those stored uncompressed are only added to the size.
# Each of LOAD_ROUNDS (5) rounds times zstd and then a start of the server,
# whose last start serves the routes below; the verdict takes the median of
# the rounds' ratios, as one start on a busy machine can be off by a fifth.
index_bytes=$(loaded_index_bytes "$archive")
load_rounds="${LOAD_ROUNDS:-5}"
load_ratios=()
load_times=()
zstd_times=()
memory_ratios=()
for round in $(seq 1 "$load_rounds"); do
  time_zstd_floor "$archive"
  start_timed_server "$server" "$work" "$archive"
  load_times+=("$load_seconds")
  zstd_times+=("$zstd_seconds")
  load_ratios+=("$(ratio "$load_seconds" "$zstd_seconds")")
  memory_ratios+=("$(ratio "$rss_bytes" "$index_bytes")")
  if [ "$round" -lt "$load_rounds" ]; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
done

# --- answers and nginx ------------------------------------------------------
base="http://127.0.0.1:$port"
routes=(
  "cached entity|/tovrel/v2/entities?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "page of 100 entities|/tovrel/v2/entities?type=$PAGE_TYPE&count=100"
  "versions of one entity|/tovrel/v2/versions?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "stream document|/tovrel/v2/versions?type=stream&after=$STREAM_AFTER"
  "games of a season|/tovrel/v1/games?season=$GAMES_SEASON"
  "feed page by time|/tovrel/feed/global?start=$FEED_START&limit=100"
  "site asset version|/tovrel/v1/assets/$ASSET"
)
mkdir -p "$work/www"
nginx_locations=""
for i in "${!routes[@]}"; do
  path="${routes[$i]#*|}"
  out="$work/www/r$i"
  read -r status type < <(curl -s --max-time 60 -o "$out" -w '%{http_code} %{content_type}\n' "$base$path")
  if [ "$status" != 200 ]; then
    echo "bench-http: GET $path answered $status:" >&2
    head -c 500 "$out" >&2 || true
    fail "every benchmarked route must answer 200"
  fi
  chmod 644 "$out"
  nginx_locations+="    location = /r$i { default_type \"${type:-application/octet-stream}\"; }"$'\n'
done

start_nginx "$work/nginx" "$work/www" "$nginx_locations"
for i in "${!routes[@]}"; do
  cmp -s <(curl -s --max-time 10 "http://127.0.0.1:$nginx_port/r$i") "$work/www/r$i" ||
    fail "nginx does not serve the saved answer of ${routes[$i]%%|*}"
done

# --- wrk ---------------------------------------------------------------------
# Prints "requests/s p50 p99 non2xx socket_errors" from one wrk run.
run_wrk() {
  local url="$1" t="$2" c="$3" d="$4" report
  report=$(wrk -t"$t" -c"$c" -d"${d}s" --timeout 10s --latency "$url")
  echo "$report" >>"$work/wrk.log"
  awk '
    /Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx or 3xx responses:/ { non2xx = $5 }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%s %s %s %d %d\n", rps, p50, p99, non2xx, errors }' <<<"$report"
}

echo
echo "wrk: $threads threads, $connections connections, ${seconds} s per run, loopback only"
printf '%-24s %12s %12s %7s %10s %10s %10s %10s\n' route "Tovrel r/s" "nginx r/s" ratio "p50" "p99" "nginx p50" "nginx p99"
entity_ratio=""
entity_rounds_text=""
problems=0
for i in "${!routes[@]}"; do
  name="${routes[$i]%%|*}"
  path="${routes[$i]#*|}"
  rounds=1
  [ "$i" = 0 ] && rounds="$entity_rounds"
  t_rates=() n_rates=() round_ratios=() t_non2xx=0 t_errors=0
  for _ in $(seq 1 "$rounds"); do
    read -r t_rps t_p50 t_p99 non2xx errors < <(run_wrk "$base$path" "$threads" "$connections" "$seconds")
    read -r n_rps n_p50 n_p99 _ _ < <(run_wrk "http://127.0.0.1:$nginx_port/r$i" "$threads" "$connections" "$seconds")
    if [ -z "$t_rps" ] || [ -z "$n_rps" ]; then
      cat "$work/wrk.log" >&2
      fail "wrk gave no rate for $name"
    fi
    t_rates+=("$t_rps") n_rates+=("$n_rps") round_ratios+=("$(ratio "$t_rps" "$n_rps")")
    t_non2xx=$((t_non2xx + non2xx)) t_errors=$((t_errors + errors))
  done
  # The latencies shown are those of the last round.
  t_rps=$(median "${t_rates[@]}") n_rps=$(median "${n_rates[@]}")
  r=$(median "${round_ratios[@]}")
  [ "$i" = 0 ] && entity_ratio="$r" entity_rounds_text="${round_ratios[*]}"
  note=""
  if [ "$t_non2xx" != 0 ] || [ "$t_errors" != 0 ]; then
    note="  ($t_non2xx non-2xx, $t_errors socket errors)"
    problems=$((problems + 1))
  fi
  printf '%-24s %12s %12s %7s %10s %10s %10s %10s%s\n' "$name" "$t_rps" "$n_rps" "$r" "$t_p50" "$t_p99" "$n_p50" "$n_p99" "$note"
done

# --- 256 connections ---------------------------------------------------------
soak_threads=$((threads < 8 ? 8 : threads))
read -r s_rps s_p50 s_p99 s_non2xx s_errors < <(run_wrk "$base${routes[0]#*|}" "$soak_threads" "$soak_connections" "$soak_seconds")
soak_requests=$(awk '/requests in/ { n = $1 } END { print n }' "$work/wrk.log")

# --- summary -------------------------------------------------------------------
load_ratio=$(median "${load_ratios[@]}")
memory_ratio=$(median "${memory_ratios[@]}")
verdict() { awk -v v="$1" -v limit="$2" -v op="$3" 'BEGIN { ok = (op == "<=") ? v <= limit : v >= limit; print ok ? "met" : "MISSED" }'; }
echo
printf '%s connections for %s s on the cached entity: %s requests (%s r/s, p50 %s, p99 %s), %s non-2xx answers, %s socket errors: %s\n' \
  "$soak_connections" "$soak_seconds" "$soak_requests" "$s_rps" "$s_p50" "$s_p99" "$s_non2xx" "$s_errors" \
  "$([ "$s_non2xx" = 0 ] && [ "$s_errors" = 0 ] && echo met || echo MISSED)"
printf 'load time:       %8s s   zstd -dc of headers and indexes: %s s   ratio %s, median of %s rounds (%s) (target <= 1.2: %s)\n' \
  "$(median_of 3 "${load_times[@]}")" "$(median_of 3 "${zstd_times[@]}")" "$load_ratio" "$load_rounds" "${load_ratios[*]}" \
  "$(verdict "$load_ratio" 1.2 '<=')"
printf 'resident memory: %8s MiB decompressed headers and indexes: %s MiB   ratio %s, median of %s rounds (target <= 1.05: %s)\n' \
  "$(mib "$rss_bytes")" "$(mib "$index_bytes")" "$memory_ratio" "$load_rounds" "$(verdict "$memory_ratio" 1.05 '<=')"
printf 'cached entity:   %s x nginx, median of %s rounds (%s) (target >= 0.8: %s)\n' "$entity_ratio" "$entity_rounds" \
  "$entity_rounds_text" "$(verdict "$entity_ratio" 0.8 '>=')"
[ "$problems" = 0 ] || echo "bench-http: $problems route(s) had error answers or socket errors under load" >&2
