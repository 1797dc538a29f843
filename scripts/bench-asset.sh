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
# written already, see bench-http.sh) and their answers to every asset asked
# for must be byte-identical, head (Date aside) and body, before any run.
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
for spec in "$@"; do
  name="${spec%%=*}" server="${spec#*=}"
  [ -x "$server" ] || fail "no server program at $server"
  mkdir -p "$work/$name"
  start_bench_server "$work/$name" "$archive"
  pids+=("$server_pid")
  names+=("$name") bases+=("$base")
done

# The answers: saved from the first server, compared with the others'.
mkdir -p "$work/www" "$work/nginx/tmp"
locations=""
i=0
for asset in $assets; do
  path="/tovrel/v1/assets/$asset"
  for k in "${!names[@]}"; do
    curl -s --max-time 60 -D "$work/head$k" -o "$work/body$k" "${bases[$k]}$path"
    grep -qi '^HTTP/1.1 200' "$work/head$k" || fail "${names[$k]}: GET $path did not answer 200"
    grep -vi '^date:' "$work/head$k" >"$work/head$k.nodate"
    if [ "$k" != 0 ]; then
      cmp -s "$work/head0.nodate" "$work/head$k.nodate" || fail "${names[$k]} answers $path with another head"
      cmp -s "$work/body0" "$work/body$k" || fail "${names[$k]} answers $path with other bytes"
    fi
  done
  type=$(awk -F': ' 'tolower($1) == "content-type" { sub("\r", "", $2); print $2 }' "$work/head0")
  cp "$work/body0" "$work/www/a$i"
  chmod 644 "$work/www/a$i"
  locations+="    location = /a$i { default_type \"$type\"; }"$'\n'
  echo "$asset: $(wc -c <"$work/body0") bytes, $type"
  i=$((i + 1))
done

# nginx as in bench-http.sh.
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process on;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 65;
  types {}
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
$locations  }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" >"$work/nginx/stdout.log" 2>&1 &
pids+=("$!")
until curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$nginx_port/a0"; do sleep 0.05; done

# Prints "requests/s p99 non2xx socket_errors" from one wrk run.
run_wrk() {
  local report
  report=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s --latency "$1")
  awk '
    /Requests\/sec:/ { rps = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx or 3xx responses:/ { non2xx = $5 }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%s %s %d %d\n", rps, p99, non2xx, errors }' <<<"$report"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# wrk's latency text in milliseconds.
millis() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v += 0; else if (t ~ /s$/) v *= 1000; printf "%.2f", v }'; }

echo "wrk: $threads threads, $connections connections, ${seconds} s per run, $rounds rounds, loopback only"
i=0
for asset in $assets; do
  declare -A rates=() p99s=() ratios=()
  n_rates=() n_p99s=()
  for round in $(seq 1 "$rounds"); do
    # The order of the programs turns with the rounds, nginx last.
    for step in "${!names[@]}"; do
      k=$(((step + round - 1) % ${#names[@]}))
      read -r rps p99 non2xx errors < <(run_wrk "${bases[$k]}/tovrel/v1/assets/$asset")
      [ "$non2xx" = 0 ] && [ "$errors" = 0 ] || echo "  ${names[$k]}: $non2xx non-2xx answers, $errors socket errors"
      rates[$k]+="$rps " p99s[$k]+="$(millis "$p99") "
      last[$k]="$rps"
      echo "  $asset round $round ${names[$k]}: $rps r/s, p99 $p99"
    done
    read -r n_rps n_p99 _ _ < <(run_wrk "http://127.0.0.1:$nginx_port/a$i")
    echo "  $asset round $round nginx: $n_rps r/s, p99 $n_p99"
    n_rates+=("$n_rps") n_p99s+=("$(millis "$n_p99")")
    for k in "${!names[@]}"; do ratios[$k]+="$(ratio "${last[$k]}" "$n_rps") "; done
  done
  printf '%-10s %-10s %12s %10s %s\n' asset program "median r/s" "p99 ms" "ratio to nginx (median; rounds)"
  for k in "${!names[@]}"; do
    # shellcheck disable=SC2086
    printf '%-10s %-10s %12s %10s %s (%s)\n' "$asset" "${names[$k]}" "$(median ${rates[$k]})" "$(median ${p99s[$k]})" \
      "$(median ${ratios[$k]})" "${ratios[$k]% }"
  done
  printf '%-10s %-10s %12s %10s\n' "$asset" nginx "$(median "${n_rates[@]}")" "$(median "${n_p99s[@]}")"
  unset rates p99s ratios
  i=$((i + 1))
done
