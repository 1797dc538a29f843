# Shared by scripts/bench-http.sh and scripts/load.sh (sourced, not run).
# The sourcing script defines fail() first.

# Writes the large benchmark archive into $2 once, with the generator $1,
# through a scratch folder so that an interrupted run leaves nothing behind.
ensure_large_archive() {
  local generator="$1" archive="$2"
  [ -f "$archive/targets.env" ] && return 0
  echo "writing the large archive into $archive (once; about a minute)"
  mkdir -p "$(dirname "$archive")"
  rm -rf "$archive.partial"
  "$generator" --large "$archive.partial" >/dev/null
  rm -rf "$archive"
  mv "$archive.partial" "$archive"
}

# A loopback port that nothing answers on.
free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 100); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  fail "no free loopback port found"
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Writes <dir>/Tovrel.toml serving the large archive <archive> on <port>.
write_bench_config() {
  local dir="$1" archive="$2" port="$3"
  cat >"$dir/Tovrel.toml" <<CONFIG
[default]
address = "127.0.0.1"
port = $port
log_level = "critical"

[default.tovrel]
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
