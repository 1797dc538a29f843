# Shared by scripts/bench-http.sh and scripts/load.sh (sourced, not run).
# The sourcing script defines fail() first.

# Writes the large benchmark archive into $2 once, with the generator $1,
# through a scratch folder so that an interrupted run leaves nothing behind.
# TOVREL_BENCH_FEED_LAYOUT (key-order, the default, or concurrent-games)
# picks the feed's layout of a new archive (see testing/demo/bench_archive.h).
ensure_large_archive() {
  local generator="$1" archive="$2" layout=()
  [ -f "$archive/targets.env" ] && return 0
  [ -n "${TOVREL_BENCH_FEED_LAYOUT:-}" ] && layout=(--feed-layout "$TOVREL_BENCH_FEED_LAYOUT")
  echo "writing the large archive into $archive (once; about a minute)"
  mkdir -p "$(dirname "$archive")"
  rm -rf "$archive.partial"
  "$generator" --large "${layout[@]}" "$archive.partial" >/dev/null
  rm -rf "$archive"
  mv "$archive.partial" "$archive"
}

# A loopback port that nothing answers on, below the range the system picks
# the local ports of outgoing connections from: a port taken by a client's
# connection in the meantime would make the server's bind fail.
free_port() {
  local port low
  low=$(awk '{ print $1 }' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$low" -gt 12000 ] || low=61000
  for port in $(shuf -i 10000-$((low - 1)) -n 100); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  fail "no free loopback port found"
}

# The files the server reads whole while loading the archive $1: every tape
# header, the games-by-date index, the feed index and the tag table, all
# Zstandard streams (set in `loaded_compressed`), and the site headers and
# the feed's id table, stored as they are (in `loaded_plain`). Data files,
# whose records are read on demand, are not among them.
loaded_index_files() {
  local archive="$1"
  loaded_compressed=("$archive"/tapes/*.header.riv.* "$archive"/tapes/*.dates.riv.* "$archive/feed/index.zst" "$archive/feed/tags.zst")
  loaded_plain=("$archive"/site/*.header.riv* "$archive/feed/ids.msgpack")
}

# The decompressed size of those files in bytes: the yardstick of the
# server's resident memory after loading.
loaded_index_bytes() {
  local archive="$1" decompressed plain
  loaded_index_files "$archive"
  decompressed=$(zstd -dc "${loaded_compressed[@]}" | wc -c)
  plain=$(cat "${loaded_plain[@]}" | wc -c)
  echo $((decompressed + plain))
}

# Waits until the port gives any HTTP answer; fails when `pid` has ended or
# after `limit` seconds. The port is tried every millisecond with the
# shell's own connections, and the shell waits between tries on a pipe that
# nobody writes to: starting a program (a client, or sleep) costs one to
# several milliseconds, which would be counted as start-up time.
wait_for_port() {
  local port="$1" pid="$2" limit="$3" log="$4" deadline status pause
  deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
  exec {pause}<> <(:)
  while :; do
    if exec 3<>"/dev/tcp/127.0.0.1/$port"; then
      printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
      status=""
      IFS= read -r -t 5 status <&3 || true
      exec 3<&-
      if [[ "$status" == HTTP/* ]]; then
        exec {pause}<&-
        return 0
      fi
    fi 2>/dev/null
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$log" >&2 || true
      fail "the process $pid ended before port $port answered"
    fi
    ((${EPOCHREALTIME/./} <= deadline)) || fail "port $port did not answer within $limit s"
    read -r -t 0.001 -u "$pause" || true
  done
}

# Makes the scratch folder `work` (named after $1) for a script that runs one
# server at a time in `server_pid`; on exit the server, if still running, is
# killed and the folder removed.
scratch_with_server_cleanup() {
  work="$(mktemp -d "/tmp/tovrel-bench-$1.XXXXXX")"
  server_pid=""
  trap 'stop_server_and_scratch' EXIT
  trap 'exit 130' INT TERM
}
stop_server_and_scratch() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# The median of the numbers given, with $1 decimals.
median_of() {
  local decimals="$1"
  shift
  printf '%s\n' "$@" | sort -g | awk -v d="$decimals" '{ v[NR] = $1 }
    END { printf "%.*f", d, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Times single-threaded `zstd -dc` of the files the server decompresses
# while loading the archive $1, with the page cache warm as the server's run
# will find it; sets zstd_seconds.
time_zstd_floor() {
  local start
  loaded_index_files "$1"
  zstd -dc "${loaded_compressed[@]}" >/dev/null
  start=$EPOCHREALTIME
  zstd -dc "${loaded_compressed[@]}" >/dev/null
  zstd_seconds=$(elapsed "$start" "$EPOCHREALTIME")
}

# Starts the server program $1, configured in the folder $2 for the archive
# $3, with the page cache as warm as time_zstd_floor had it, and waits until
# its port answers; sets server_pid, port, load_seconds (start until the port
# answers) and rss_bytes (its resident memory then). Its output goes to
# $2/server.log.
start_timed_server() {
  local program="$1" dir="$2" archive="$3" start rss_kib
  port=$(free_port)
  write_bench_config "$dir" "$archive" "$port"
  loaded_index_files "$archive"
  cat "${loaded_compressed[@]}" "${loaded_plain[@]}" >/dev/null
  start=$EPOCHREALTIME
  APPDIR="$dir" "$program" >"$dir/server.log" 2>&1 &
  server_pid=$!
  wait_for_port "$port" "$server_pid" 600 "$dir/server.log"
  load_seconds=$(elapsed "$start" "$EPOCHREALTIME")
  rss_kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status")
  rss_bytes=$((rss_kib * 1024))
}

# Writes <dir>/Tovrel.toml serving the large archive <archive> on <port>;
# with BENCH_TIME_RESPONSES=1 the server prints a timing line per answer.
write_bench_config() {
  local dir="$1" archive="$2" port="$3"
  cat >"$dir/Tovrel.toml" <<CONFIG
[default]
address = "127.0.0.1"
port = $port
log_level = "critical"

[default.tovrel]
time_responses = $([ "${BENCH_TIME_RESPONSES:-0}" = 1 ] && echo true || echo false)
tapes = "$archive/tapes"
site_assets = "$archive/site"

[default.tovrel.feed]
index = "$archive/feed/index.zst"
path = "$archive/feed/feed.bin"
dict = "$archive/feed/feed.dict"
id_table = "$archive/feed/ids.msgpack"
tag_table = "$archive/feed/tags.zst"
CONFIG
}

# Sets `server` to the release server program, built here unless
# TOVREL_SERVER names a ready one; writes the large archive into $2 when it
# is missing (with TOVREL_GENERATOR, or the release build's generator); then
# reads the archive's targets.env. $1 is the repository's root.
prepare_release_server() {
  local root="$1" archive="$2" build generator
  build="$root/build/release"
  server="${TOVREL_SERVER:-$build/player/src/server/tovrel}"
  if [ -z "${TOVREL_SERVER:-}" ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target tovrel
  fi
  [ -x "$server" ] || fail "no server program at $server"
  if [ ! -f "$archive/targets.env" ]; then
    generator="${TOVREL_GENERATOR:-$build/testing/demo/tovrel_demo_archive}"
    if [ -z "${TOVREL_GENERATOR:-}" ]; then
      cmake --preset release >/dev/null
      cmake --build --preset release --target tovrel_demo_archive
    fi
    ensure_large_archive "$generator" "$archive"
  fi
  # ENTITY_TYPE, ENTITY_ID, PAGE_TYPE, GAMES_SEASON, STREAM_AFTER, FEED_START, ASSET
  # shellcheck disable=SC1091
  source "$archive/targets.env"
}

# Starts $server on a fresh loopback port, configured in the folder $1 for
# the archive $2, with any further arguments as a command that runs it (such
# as prlimit and its options); sets server_pid and base and waits, at most
# 600 s, until it answers. Its output goes to $1/server.log.
start_bench_server() {
  local dir="$1" archive="$2" port
  shift 2
  port=$(free_port)
  write_bench_config "$dir" "$archive" "$port"
  APPDIR="$dir" "$@" "$server" >"$dir/server.log" 2>&1 &
  server_pid=$!
  base="http://127.0.0.1:$port"
  wait_for_answer "$base/tovrel/database/coffee" "$server_pid" 600 "$dir/server.log" "the server"
}

# Waits until `url` ($1) gives any HTTP answer; fails, showing the file $4,
# when the process $2 ends first or after $3 seconds. $5 names the process.
wait_for_answer() {
  local url="$1" pid="$2" limit="$3" log="$4" what="$5" deadline
  deadline=$((SECONDS + limit))
  until curl -s -o /dev/null --max-time 1 "$url"; do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "$what ended before it answered"; }
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not answer within $limit s"
    sleep 0.05
  done
}

# Starts nginx as the peer of the server's answers: it serves the files of
# $2 with the `location` lines $3 (one per answer, with its content type),
# configured in the folder $1. nginx as a fair peer: the same answer bytes and
# content types, sendfile, keep-alive with no limit on requests per
# connection, no access log (the server logs nothing at this level either),
# and one worker process per processor ("auto"), which is both nginx's usual
# setting for a machine and as many as the server has socket threads. Sets
# nginx_pid and nginx_port and waits, at most 30 s, until it answers.
start_nginx() {
  local dir="$1" root="$2" locations="$3"
  mkdir -p "$dir/tmp"
  nginx_port=$(free_port)
  cat >"$dir/nginx.conf" <<CONFIG
daemon off;
master_process on;
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 65;
  types {}
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
$locations  }
}
CONFIG
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" >"$dir/stdout.log" 2>&1 &
  nginx_pid=$!
  wait_for_answer "http://127.0.0.1:$nginx_port/" "$nginx_pid" 30 "$dir/error.log" nginx
}
