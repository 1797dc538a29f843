#!/usr/bin/env bash
# The asset-version row of bench-http.sh alone, for one or more server
# programs side by side with nginx serving the same bytes, in alternating
# rounds: each round runs every server, then nginx, with the same wrk
# settings. Prints each run, then per program the median r/s and p99 and the
# median of its rounds' ratios to nginx.
#
#   scripts/bench-asset.sh NAME=PROGRAM [NAME=PROGRAM ...]
#
# The servers load the large benchmark archive (read only; it must have been
# written already, see bench-http.sh), and their answers to every asset asked
# for, rebuilt and then kept, must be byte-identical, head (Date aside) and
# body, before any run.
# All traffic stays on 127.0.0.1 and every run is bounded in time. Settings:
# ASSETS (space-separated "type/version" list, default "mainjs/40 mainjs/250"),
# ROUNDS (3), BENCH_SECONDS (5), BENCH_THREADS (4), BENCH_CONNECTIONS (64).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

archive="${TOVREL_BENCH_DIR:-/var/tmp/tovrel-bench}/archive"
assets="${ASSETS:-mainjs/40 mainjs/250}"
rounds="${ROUNDS:-3}"
seconds="${BENCH_SECONDS:-5}"
threads="${BENCH_THREADS:-4}"
connections="${BENCH_CONNECTIONS:-64}"

fail() {
  echo "bench-asset: $*" >&2
  exit 1
}
[ "$#" -ge 1 ] || fail "usage: $0 NAME=PROGRAM [NAME=PROGRAM ...]"
[ -f "$archive/targets.env" ] || fail "no benchmark archive at $archive (make bench-http writes it)"
bash scripts/setup.sh wrk nginx >/dev/null
# shellcheck source=scripts/bench-lib.sh
source "$root/scripts/bench-lib.sh"

work="$(mktemp -d /tmp/tovrel-bench-asset.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

names=() bases=()
for named_program in "$@"; do
  name="${named_program%%=*}" server="${named_program#*=}"
  [ -x "$server" ] || fail "no server program at $server"
  mkdir -p "$work/$name"
  start_bench_server "$work/$name" "$archive"
  pids+=("$server_pid")
  names+=("$name") bases+=("$base")
done

# The answers: the first server's first one is saved; every server is asked
# twice (a rebuild, then a version kept), and each answer must match it.
mkdir -p "$work/www"
locations=""
i=0
for asset in $assets; do
  path="/tovrel/v1/assets/$asset"
  for k in "${!names[@]}"; do
    for _ in 1 2; do
      curl -s --max-time 60 -D "$work/head" -o "$work/body" "${bases[$k]}$path"
      grep -qi '^HTTP/1.1 200' "$work/head" || fail "${names[$k]}: GET $path did not answer 200"
      grep -vi '^date:' "$work/head" >"$work/head.nodate"
      if [ ! -f "$work/head0.nodate" ]; then
        cp "$work/head.nodate" "$work/head0.nodate"
        cp "$work/head" "$work/head0"
        cp "$work/body" "$work/body0"
      fi
      cmp -s "$work/head0.nodate" "$work/head.nodate" || fail "${names[$k]} answers $path with another head"
      cmp -s "$work/body0" "$work/body" || fail "${names[$k]} answers $path with other bytes"
    done
  done
  type=$(awk -F': ' 'tolower($1) == "content-type" { sub("\r", "", $2); print $2 }' "$work/head0")
  cp "$work/body0" "$work/www/a$i"
  chmod 644 "$work/www/a$i"
  locations+="    location = /a$i { default_type \"$type\"; }"$'\n'
  echo "$asset: $(wc -c <"$work/body0") bytes, $type"
  rm -f "$work/head0.nodate"
  i=$((i + 1))
done

start_nginx "$work/nginx" "$work/www" "$locations"
pids+=("$nginx_pid")

# Prints "requests/s p99 non2xx socket_errors cpu" from one wrk run, where cpu
# is the processor time (user and system) that the processes $2... took,
# children included, in ms per 1000 answers: less noisy than the rates on a
# busy machine.
run_wrk() {
  local url="$1" report before after
  shift
  before=$(cpu_ticks "$@")
  report=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s --latency "$url")
  after=$(cpu_ticks "$@")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    /requests in/ { requests = $1 }
    /Requests\/sec:/ { rps = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx or 3xx responses:/ { non2xx = $5 }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%s %s %d %d %.1f\n", rps, p99, non2xx, errors, (requests > 0 ? ticks * 1000 / hz / requests * 1000 : 0) }' <<<"$report"
}
# The user and system ticks of the processes and their children so far.
cpu_ticks() {
  local total=0 pid
  for pid in "$@" $(pgrep -P "$(IFS=,; echo "$*")" || true); do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# wrk's latency text in milliseconds.
millis() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v += 0; else if (t ~ /s$/) v *= 1000; printf "%.2f", v }'; }

echo "wrk: $threads threads, $connections connections, ${seconds} s per run, $rounds rounds, loopback only"
# nginx is the last program; each round runs the servers, in an order that
# turns with the rounds, then nginx.
names+=(nginx)
nginx_k=$((${#names[@]} - 1))
pids_of=("${pids[@]}")
i=0
for asset in $assets; do
  bases[nginx_k]="http://127.0.0.1:$nginx_port"
  declare -A rates=() p99s=() cpus=() ratios=()
  for round in $(seq 1 "$rounds"); do
    order=()
    for step in $(seq 0 $((nginx_k - 1))); do order+=($(((step + round - 1) % nginx_k))); done
    order+=("$nginx_k")
    for k in "${order[@]}"; do
      if [ "$k" = "$nginx_k" ]; then url="${bases[$k]}/a$i"; else url="${bases[$k]}/tovrel/v1/assets/$asset"; fi
      read -r rps p99 non2xx errors cpu < <(run_wrk "$url" "${pids_of[$k]}")
      [ "$non2xx" = 0 ] && [ "$errors" = 0 ] || echo "  ${names[$k]}: $non2xx non-2xx answers, $errors socket errors"
      rates[$k]+="$rps " p99s[$k]+="$(millis "$p99") " cpus[$k]+="$cpu "
      last[k]="$rps"
      echo "  $asset round $round ${names[$k]}: $rps r/s, p99 $p99, $cpu ms of processor time per 1000 answers"
    done
    for k in $(seq 0 $((nginx_k - 1))); do ratios[$k]+="$(ratio "${last[$k]}" "${last[$nginx_k]}") "; done
  done
  printf '%-10s %-10s %12s %8s %14s  %s\n' asset program "median r/s" "p99 ms" "cpu ms/1000" "ratio to nginx (median; rounds)"
  for k in "${!names[@]}"; do
    # shellcheck disable=SC2086
    printf '%-10s %-10s %12s %8s %14s  %s\n' "$asset" "${names[$k]}" "$(median ${rates[$k]})" "$(median ${p99s[$k]})" \
      "$(median ${cpus[$k]})" "$([ "$k" = "$nginx_k" ] || echo "$(median ${ratios[$k]}) (${ratios[$k]% })")"
  done
  unset rates p99s cpus ratios
  i=$((i + 1))
done
