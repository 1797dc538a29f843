#!/usr/bin/env bash
# Memory given back after heavy answers, and request speed, for several
# builds or allocator settings of the server side by side in one run, on the
# large benchmark archive of scripts/bench-http.sh.
#
# Each variant gets a fresh server (loopback, a free port, no timing output,
# under `prlimit --as=$AS_LIMIT`), and this sequence:
#  1. resident memory (RSS) once the port answers, and its ratio to the
#     decompressed header and index bytes the server loaded (the yardstick of
#     scripts/bench-http.sh, loaded_index_bytes in scripts/bench-lib.sh);
#  2. wrk on a few everyday routes, SPEED_SECONDS each: requests/s, and the
#     server's processor time per request, which other load on the machine
#     disturbs far less than the rate;
#  3. RSS after those;
#  4. HEAVY_SEQUENTIAL answers of every version of one entity type
#     (about 36 MB each), one after the other, then RSS;
#  5. HEAVY_PARALLEL such answers at once, then RSS and the peak (VmHWM);
#  6. RSS again IDLE_SECONDS later, with no request in between.
# A variant is "label|program|environment", the environment being blank or
# blank-separated NAME=VALUE words (LD_PRELOAD among them, to try an
# allocator on a build without one). Variants run in turn, then once more in
# the opposite order when ROUNDS=2 (the default), to even out the machine's
# other load.
#
# Defaults: the release build (its own allocator) against
# build/release-system-malloc (the same sources linked with glibc's malloc,
# built here with -DTOVREL_ALLOCATOR=system). VARIANTS, one per line,
# replaces them. Every run is bounded in time and stays on 127.0.0.1.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cache="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
archive="$cache/archive"
speed_seconds="${SPEED_SECONDS:-5}"
heavy_sequential="${HEAVY_SEQUENTIAL:-5}"
heavy_parallel="${HEAVY_PARALLEL:-32}"
idle_seconds="${IDLE_SECONDS:-15}"
rounds="${ROUNDS:-2}"
as_limit="${AS_LIMIT:-6000000000}"

fail() {
  echo "bench-memory: $*" >&2
  exit 1
}

bash scripts/setup.sh wrk
# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

if [ -z "${VARIANTS:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target tovrel tovrel_demo_archive
  cmake -S . -B build/release-system-malloc -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVREL_ALLOCATOR=system \
    -DTOVREL_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release-system-malloc --target tovrel
  allocator=$(awk -F= '/^TOVREL_ALLOCATOR:/ { print $2 }' build/release/CMakeCache.txt)
  VARIANTS="$allocator|$root/build/release/player/src/server/tovrel|
system|$root/build/release-system-malloc/player/src/server/tovrel|"
fi
if [ ! -f "$archive/targets.env" ]; then
  generator="${TOVREL_GENERATOR:-$root/build/release/testing/demo/tovrel_demo_archive}"
  [ -x "$generator" ] || cmake --build --preset release --target tovrel_demo_archive
  ensure_large_archive "$generator" "$archive"
fi
# shellcheck disable=SC1091
source "$archive/targets.env"
index_bytes=$(loaded_index_bytes "$archive")

work="$(mktemp -d /tmp/tovrel-bench-memory.XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server's processor time so far (user and system), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
clock_ticks=$(getconf CLK_TCK)

rss_mib() { awk -v key="$2:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

heavy_path="/tovrel/v2/versions?type=$ENTITY_TYPE&count=4294967295"
speed_routes=(
  "entity|/tovrel/v2/entities?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "page100|/tovrel/v2/entities?type=$PAGE_TYPE&count=100"
  "versions1|/tovrel/v2/versions?type=$ENTITY_TYPE&id=$ENTITY_ID"
  "feed100|/tovrel/feed/global?start=$FEED_START&limit=100"
)

# Fetches `path` from the server; prints nothing, fails on any status but 200.
fetch() {
  local status
  status=$(curl -s -o /dev/null --max-time 120 -w '%{http_code}' "http://127.0.0.1:$1$2") || status="curl failed"
  [ "$status" = 200 ] || { echo "bench-memory: GET $2 answered $status" >&2; return 1; }
}

# Runs one variant; prints one result row.
run_variant() {
  local label="$1" program="$2" environment="$3" port start alive rates="" route
  [ -x "$program" ] || fail "no server program at $program"
  port=$(free_port)
  write_bench_config "$work" "$archive" "$port"
  # shellcheck disable=SC2086
  APPDIR="$work" env $environment prlimit --as="$as_limit" "$program" >"$work/server.log" 2>&1 &
  server_pid=$!
  start=$EPOCHREALTIME
  until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; fail "$label ended while loading"; }
    sleep 0.05
  done
  local loaded loaded_ratio after_speed after_sequential after_parallel peak idle
  loaded=$(rss_mib "$server_pid" VmRSS)
  loaded_ratio=$(awk -v kib="$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$server_pid/status")" -v bytes="$index_bytes" \
    'BEGIN { printf "%.2f", kib * 1024 / bytes }')
  for route in "${speed_routes[@]}"; do
    local before report
    before=$(cpu_ticks "$server_pid")
    report=$(wrk -t4 -c64 -d"${speed_seconds}s" "http://127.0.0.1:$port${route#*|}")
    rates+=$(awk -v ticks=$(($(cpu_ticks "$server_pid") - before)) -v hz="$clock_ticks" '
      /Requests\/sec:/ { rate = $2 }
      /requests in/ { count = $1 }
      END { printf " %10s", sprintf("%.0f/%.0f", rate, count > 0 ? ticks * 1e6 / hz / count : 0) }' <<<"$report")
  done
  after_speed=$(rss_mib "$server_pid" VmRSS)
  for _ in $(seq 1 "$heavy_sequential"); do fetch "$port" "$heavy_path"; done
  after_sequential=$(rss_mib "$server_pid" VmRSS)
  local pids=()
  for _ in $(seq 1 "$heavy_parallel"); do fetch "$port" "$heavy_path" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || true; done
  after_parallel=$(rss_mib "$server_pid" VmRSS)
  peak=$(rss_mib "$server_pid" VmHWM)
  sleep "$idle_seconds"
  idle=$(rss_mib "$server_pid" VmRSS)
  alive=yes
  fetch "$port" "${speed_routes[0]#*|}" || alive=NO
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
  printf '%-10s %7s %6s %7s %7s %7s %7s %7s %5s%s\n' "$label" "$loaded" "$loaded_ratio" "$after_speed" \
    "$after_sequential" "$after_parallel" "$peak" "$idle" "$alive" "$rates"
}

mapfile -t variants < <(grep -v '^[[:space:]]*$' <<<"$VARIANTS")
order=("${!variants[@]}")
if [ "$rounds" = 2 ]; then
  for ((i = ${#variants[@]} - 1; i >= 0; i--)); do order+=("$i"); done
fi

echo "RSS in MiB: after loading (and its ratio to the $(awk -v b="$index_bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB of decompressed headers and"
echo "indexes loaded), after ${speed_seconds} s wrk per route, after $heavy_sequential sequential and"
echo "$heavy_parallel parallel answers of $heavy_path, peak, ${idle_seconds} s later; then per route"
echo "requests/s (wrk -t4 -c64) / the server's processor time per request in µs (steadier on a busy machine)"
printf '%-10s %7s %6s %7s %7s %7s %7s %7s %5s' variant loaded ratio speed seq par peak idle alive
for route in "${speed_routes[@]}"; do printf ' %10s' "${route%%|*}"; done
echo
for i in "${order[@]}"; do
  IFS='|' read -r label program environment <<<"${variants[$i]}"
  run_variant "$label" "$program" "$environment"
done
