#!/usr/bin/env bash
# Hostile-client figures of the release server on the large benchmark
# archive (the one of scripts/bench-http.sh, written first when missing).
# Each case runs on a fresh server started under `prlimit --as=6000000000`,
# while a sound request (one team at its latest version) is sent every
# 0.25 s; the cases:
#
#  a. an endless stream answer (stream mode from STREAM_AFTER to the year
#     2100) whose client gives up after 30 s: the server must live on, its
#     peak resident memory stay under 2 GiB and no sound request take over
#     1 s; then (d) its resident memory 15 s later under 1.5 x its level
#     after loading;
#  b. 64 clients asking every version of every entity of one type
#     (count=4294967295) for 20 s: the server must live on, its peak
#     resident memory stay under 3 GiB and every sound request be answered
#     within 1 s; then (d) as in (a);
#  c. 8 clients looping for 20 s on a feed selection that reads every
#     event (category=99, which no event has): sound requests p99 <= 100 ms;
#  e. a client leaving a long request (an endless stream answer, then a
#     feed selection of every event) after 2 s: the server may spend under
#     0.5 s of processor time in the 5 s that follow;
#  f. SIGTERM during (c) plus a one-day stream answer: exit status 0 within
#     6 s (grace 2 s + mercy 3 s + 1 s);
#  g. 800 slow readers of a stream answer of some 3.9 MB (stream mode from
#     STREAM_AFTER, over the span that gives that size: under the 4 MiB
#     where stream answers go out in chunks, so each is held whole until
#     written), each with a 4 KiB receive buffer reading one byte a second
#     for 30 s, the server under `prlimit --as=3000000000`: the server must
#     live on, its peak resident memory stay under 1.5 GB, every reader get
#     the head of a 200 or 503 answer, and no sound request fail;
#  h. 1,600 such readers for 60 s (time for every answer to be made) under
#     the usual limit of 6 GB: the server must live on (the other figures of
#     (g) are shown);
#  i. a client asking for a stream answer of 400,000 documents in HTTP/1.0
#     (gathered whole before it is sent: some 640 MB, 10 s or more of work)
#     that leaves after 2 s, having sent one byte more or its next request
#     first, with the usual end of stream or a reset: the server may spend
#     under 0.5 s of processor time in the 5 s that follow.
#
# Prints one line per figure with its verdict and exits 1 when any is
# missed. The server's answers and their status codes are counted, never
# timed by a test. All traffic stays on 127.0.0.1 and every run is bounded in
# time. TOVREL_SERVER names a ready server program instead of the release
# build; CASES (default "a b c e f g h i") picks cases. The clients of (g),
# (h) and (i) are testing/clients/hostile_clients.cc, built here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cache="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}"
archive="$cache/archive"
cases="${CASES:-a b c e f g h i}"
readonly address_space=6000000000
readonly slow_reader_address_space=3000000000
readonly probe_period=0.25

fail() {
  echo "hostile-figures: $*" >&2
  exit 1
}

# --- tools and programs -------------------------------------------------------
bash scripts/setup.sh wrk
# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

prepare_release_server "$root" "$archive"
cmake --preset release >/dev/null
cmake --build --preset release --target tovrel_hostile_clients
clients="$root/build/release/testing/clients/tovrel_hostile_clients"

# --- scratch folder, background jobs and clean-up -----------------------------------
work="$(mktemp -d /tmp/tovrel-hostile.XXXXXX)"
server_pid=""
jobs_started=()
cleanup() {
  local pid
  for pid in "${jobs_started[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

background() {
  "$@" &
  jobs_started+=("$!")
}

now() { echo "$EPOCHREALTIME"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.0f", kib / 1024 }'; }
# Processor time (user + system) of a process so far, in seconds.
cpu_seconds() {
  awk -v ticks="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / ticks }' "/proc/$1/stat"
}

# Starts a fresh server under the address-space limit ($1, else the usual
# one), with room for a few thousand connections; sets server_pid, base and
# load_kib (resident memory once it answers).
start_server() {
  start_bench_server "$work" "$archive" prlimit --as="${1:-$address_space}" --nofile=16384
  load_kib=$(rss_kib "$server_pid")
}

# Ends the server with SIGTERM (SIGKILL after 20 s); sets stop_status and
# stop_seconds.
stop_server() {
  local sent
  sent=$(now)
  kill -TERM "$server_pid" 2>/dev/null || true
  for _ in $(seq 1 200); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$server_pid" 2>/dev/null || true
  set +e
  wait "$server_pid" 2>/dev/null
  stop_status=$?
  set -e
  stop_seconds=$(elapsed "$sent" "$(now)")
  server_pid=""
}

# Resident memory every 0.1 s into $1 (KiB per line) while the server runs.
sample_memory() {
  local kib
  while kib=$(rss_kib "$server_pid") && [ -n "$kib" ]; do
    echo "$kib"
    sleep 0.1
  done >"$1"
}

# The sound request every 0.25 s into $1, one "status seconds" line each.
probe() {
  while :; do
    curl -s -o /dev/null --max-time 5 -w '%{http_code} %{time_total}\n' "$base$sound_path" || echo "000 5"
    sleep "$probe_period"
  done >"$1"
}

peak_kib() { sort -n "$1" | tail -1; }
# "count slow failed max p99" of the probe lines in $1, slow meaning over $2 s.
probe_figures() {
  sort -k2 -g "$1" | awk -v limit="$2" '
    { n++; t[n] = $2; if ($1 != 200) failed++; if ($2 > limit) slow++ }
    END {
      if (n == 0) { print "0 0 0 0 0"; exit }
      i = int(n * 0.99 + 0.999); if (i > n) i = n; if (i < 1) i = 1
      printf "%d %d %d %.3f %.3f\n", n, slow, failed, t[n], t[i]
    }'
}

# "met" or "MISSED" for a figure (1 or 0); misses are counted in a file,
# since verdicts are taken inside command substitutions.
verdict() {
  if [ "$1" = 1 ]; then echo met; else
    echo >>"$work/missed"
    echo MISSED
  fi
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? 1 : 0 }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
alive() { kill -0 "$server_pid" 2>/dev/null && curl -s -o /dev/null --max-time 5 "$base/tovrel/database/coffee" && echo 1 || echo 0; }

# Runs `$@` (the hostile load) with memory sampling and probing around it;
# sets peak, probes (the probe file) and case_alive.
under_watch() {
  local sampler prober
  sample_memory "$work/rss.txt" &
  sampler=$!
  probe "$work/probes.txt" &
  prober=$!
  "$@" || true
  kill "$prober" 2>/dev/null || true
  wait "$prober" 2>/dev/null || true
  case_alive=$(alive)
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  peak=$(peak_kib "$work/rss.txt")
}

# Resident memory 15 s after a heavy case, against the level after loading.
settle_figure() {
  local label="$1" settled
  sleep 15
  settled=$(rss_kib "$server_pid")
  if [ -z "$settled" ]; then
    printf '  (d) after (%s): the server ended meanwhile: %s\n' "$label" "$(verdict 0)"
    return 0
  fi
  printf '  (d) after (%s): %s MiB 15 s later, %s MiB after loading, ratio %s (target < 1.5): %s\n' "$label" \
    "$(mib "$settled")" "$(mib "$load_kib")" "$(awk -v a="$settled" -v b="$load_kib" 'BEGIN { printf "%.2f", a / b }')" \
    "$(verdict "$(awk -v a="$settled" -v b="$load_kib" 'BEGIN { print (a < 1.5 * b) ? 1 : 0 }')")"
}

# The figures of a case that loads the server heavily: alive, peak resident
# memory under $3 MiB, no sound request failed or over 1 s; then (d) and the
# server's stop.
heavy_case_figures() {
  local label="$1" title="$2" peak_limit_mib="$3" n slow failed max
  read -r n slow failed max _ < <(probe_figures "$work/probes.txt" 1)
  echo "($label) $title:"
  printf '  server alive: %s\n' "$(verdict "$case_alive")"
  printf '  peak resident memory %s MiB (target < %s): %s\n' "$(mib "$peak")" "$peak_limit_mib" \
    "$(verdict "$(below "$peak" $((peak_limit_mib * 1024)))")"
  printf '  sound requests: %s, %s over 1 s, %s failed, slowest %s s: %s\n' "$n" "$slow" "$failed" "$max" \
    "$(verdict "$([ "$slow" = 0 ] && [ "$failed" = 0 ] && echo 1 || echo 0)")"
  [ "$case_alive" = 1 ] && settle_figure "$label"
  stop_server
}

stream_forever="/tovrel/v2/versions?type=stream&after=$STREAM_AFTER&before=2100-01-01T00:00:00Z"
one_day_later=$(date -u -d "@$(($(date -u -d "$STREAM_AFTER" +%s) + 86400))" +%Y-%m-%dT%H:%M:%SZ)
stream_one_day="/tovrel/v2/versions?type=stream&after=$STREAM_AFTER&before=$one_day_later"
all_versions="/tovrel/v2/versions?type=$ENTITY_TYPE&count=4294967295"
feed_scan="/tovrel/feed/global?limit=1&category=99"
feed_scan_all="/tovrel/feed/global?limit=100000000&category=99"

# The sound request: one team, taken from the archive itself.
start_server
team_id=$(curl -s --max-time 10 "$base/tovrel/v2/entities?type=team&count=1" | grep -o '"entityId":"[^"]*"' | head -1 | cut -d'"' -f4)
[ -n "$team_id" ] || fail "the archive has no team to ask for"
sound_path="/tovrel/v2/entities?type=team&id=$team_id"
# The stream answer of the slow readers: the span that gives some 3.9 MB,
# scaled from the size of 900 s (a multiple of the stream step of 5 s).
stream_after_s=$(date -u -d "$STREAM_AFTER" +%s)
stream_span() { echo "/tovrel/v2/versions?type=stream&after=$STREAM_AFTER&before=$(date -u -d "@$((stream_after_s + $1))" +%Y-%m-%dT%H:%M:%SZ)"; }
size_900=$(curl -s --max-time 60 "$base$(stream_span 900)" | wc -c)
[ "$size_900" -gt 1000 ] || fail "the stream answer over 900 s is empty"
span=$((900 * 3900000 / size_900 / 5 * 5))
slow_stream=$(stream_span "$span")
slow_stream_bytes=$(curl -s --max-time 60 "$base$slow_stream" | wc -c)
[ "$slow_stream_bytes" -gt 3500000 ] && [ "$slow_stream_bytes" -lt 4194304 ] ||
  fail "the stream answer over $span s is $slow_stream_bytes bytes, not some 3.9 MB"
# The leavers' answer: 400,000 documents, one every 5 s.
long_stream=$(stream_span 2000000)
stop_server
echo "hostile-figures: $server; sound request $sound_path"

# wrk running $3 seconds with $2 connections on path $1, reading every answer.
hammer() { wrk -t"$(($2 < 8 ? $2 : 8))" -c"$2" -d"$3s" --timeout 30s "$base$1" >"$work/wrk.txt" 2>&1; }

# $1 slow readers of the slow stream answer for $2 seconds; their figures
# into $work/readers.txt.
slow_readers() {
  prlimit --nofile=16384 "$clients" slow-readers "${base##*:}" "$slow_stream" "$1" "$2" >"$work/readers.txt"
}
# A figure of the readers' line ("key=value ..."), 0 when absent.
reader_figure() { tr ' ' '\n' <"$work/readers.txt" | awk -F= -v key="$1" '$1 == key { v = $2 } END { print v + 0 }'; }

# The figures of a case of slow readers ($1 the label, $2 their count, $3 the
# seconds they read): alive, and with $4 = full the memory, answers and
# sound requests too.
slow_reader_figures() {
  local label="$1" count="$2" seconds="$3" full="$4" n slow failed max heads ok refused
  read -r n slow failed max _ < <(probe_figures "$work/probes.txt" 1)
  heads=$(reader_figure heads)
  ok=$(reader_figure status_200)
  refused=$(reader_figure status_503)
  echo "($label) $count slow readers of $slow_stream_bytes-byte stream answers, 1 byte/s each for $seconds s:"
  printf '  server alive: %s\n' "$(verdict "$case_alive")"
  printf '  readers: %s\n' "$(cat "$work/readers.txt")"
  if [ "$full" = full ]; then
    printf '  peak resident memory %s MiB (target < 1.5 GB, %s MiB): %s\n' "$(mib "$peak")" "$((1500000000 / 1048576))" \
      "$(verdict "$(below "$((peak * 1024))" 1500000000)")"
    printf '  every reader answered 200 or 503: %s answered 200, %s answered 503, of %s: %s\n' "$ok" "$refused" "$count" \
      "$(verdict "$([ "$heads" = "$count" ] && [ "$((ok + refused))" = "$count" ] && echo 1 || echo 0)")"
    printf '  sound requests: %s, %s over 1 s, %s failed, slowest %s s: %s\n' "$n" "$slow" "$failed" "$max" \
      "$(verdict "$([ "$failed" = 0 ] && echo 1 || echo 0)")"
  else
    printf '  peak resident memory %s MiB; %s answered 200, %s answered 503, of %s; sound requests: %s, %s over 1 s, %s failed, slowest %s s\n' \
      "$(mib "$peak")" "$ok" "$refused" "$count" "$n" "$slow" "$failed" "$max"
  fi
  stop_server
}

for c in $cases; do
  case "$c" in
    a)
      start_server
      under_watch curl -s -o /dev/null --max-time 30 "$base$stream_forever"
      heavy_case_figures a "endless stream answer, client gone after 30 s" 2048
      ;;
    b)
      start_server
      under_watch hammer "$all_versions" 64 20
      answers=$(awk '/requests in/ { print $1 }' "$work/wrk.txt")
      non2xx=$(awk '/Non-2xx or 3xx responses:/ { print $5 }' "$work/wrk.txt")
      heavy_case_figures b \
        "64 clients asking every version of $ENTITY_TYPE for 20 s (${answers:-0} answers, ${non2xx:-0} not 2xx)" 3072
      ;;
    c)
      start_server
      under_watch hammer "$feed_scan" 8 20
      read -r n slow failed max p99 < <(probe_figures "$work/probes.txt" 0.1)
      answers=$(awk '/requests in/ { print $1 }' "$work/wrk.txt")
      echo "(c) 8 clients looping on $feed_scan for 20 s (${answers:-0} answers):"
      printf '  sound requests: %s, p99 %s s, slowest %s s, %s failed (target p99 <= 0.100): %s\n' "$n" "$p99" "$max" "$failed" \
        "$(verdict "$([ "$(at_most "$p99" 0.1)" = 1 ] && [ "$failed" = 0 ] && echo 1 || echo 0)")"
      stop_server
      ;;
    e)
      echo "(e) a client leaving a long request after 2 s:"
      for path in "$stream_forever" "$feed_scan_all"; do
        start_server
        curl -s -o /dev/null --max-time 2 "$base$path" || true
        before=$(cpu_seconds "$server_pid")
        sleep 5
        spent=$(awk -v a="$before" -v b="$(cpu_seconds "$server_pid")" 'BEGIN { printf "%.2f", b - a }')
        printf '  %s: %s s of processor time in the next 5 s (target < 0.5): %s\n' "${path%%\?*}" "$spent" \
          "$(verdict "$(below "$spent" 0.5)")"
        stop_server
      done
      ;;
    f)
      start_server
      background hammer "$feed_scan" 8 30
      background curl -s -o /dev/null --max-time 30 "$base$stream_one_day"
      sleep 3
      stop_server
      printf '(f) SIGTERM during (c) and a one-day stream answer: exit status %s after %s s (target 0 within 6 s): %s\n' \
        "$stop_status" "$stop_seconds" "$(verdict "$([ "$stop_status" = 0 ] && [ "$(at_most "$stop_seconds" 6)" = 1 ] && echo 1 || echo 0)")"
      for pid in "${jobs_started[@]}"; do kill "$pid" 2>/dev/null || true; done
      ;;
    g)
      start_server "$slow_reader_address_space"
      under_watch slow_readers 800 30
      slow_reader_figures g 800 30 full
      ;;
    h)
      start_server
      under_watch slow_readers 1600 60
      slow_reader_figures h 1600 60 alive
      ;;
    i)
      echo "(i) a client leaving an HTTP/1.0 stream answer of 400,000 documents after 2 s, with bytes unread:"
      for unread in byte pipelined; do
        for end in fin reset; do
          start_server
          "$clients" leave "${base##*:}" "$long_stream" "$unread" "$end" 2000 >/dev/null
          before=$(cpu_seconds "$server_pid")
          sleep 5
          spent=$(awk -v a="$before" -v b="$(cpu_seconds "$server_pid")" 'BEGIN { printf "%.2f", b - a }')
          printf '  %s unread, then %s: %s s of processor time in the next 5 s (target < 0.5): %s\n' \
            "$([ "$unread" = byte ] && echo "one byte" || echo "the next request")" \
            "$([ "$end" = fin ] && echo "the end of stream" || echo "a reset")" "$spent" "$(verdict "$(below "$spent" 0.5)")"
          stop_server
        done
      done
      ;;
    *) fail "unknown case $c (the cases are a b c e f g h i)" ;;
  esac
done
[ ! -s "$work/missed" ] || exit 1
