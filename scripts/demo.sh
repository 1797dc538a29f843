#!/usr/bin/env bash
# Serves the demo archive: installs what is missing (scripts/setup.sh, as
# root on a fresh Debian 12 machine), builds the release server and the
# archive generator, writes the demo archive once into ./demo (kept for later
# runs; delete the folder to make it anew) and runs the server on
# 127.0.0.1:8000 in the foreground, with the loading spinner, CORS headers
# and one timing line per request. Ctrl-C stops it. When something already
# answers on that address and port (often a demo still serving from an
# earlier run), it says so and stops instead.
#
# TOVREL_DEMO_DIR names another folder for the archive.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

build="$root/build/release"
server="$build/player/src/server/tovrel"
generator="$build/testing/demo/tovrel_demo_archive"
demo="${TOVREL_DEMO_DIR:-$root/demo}"

# The address and port the archive's Tovrel.toml serves on (the demo
# generator writes 127.0.0.1 and 8000 there).
config_value() {
  local key="$1" fallback="$2" value=""
  if [ -f "$demo/Tovrel.toml" ]; then
    value="$(sed -n "s/^[[:space:]]*$key[[:space:]]*=[[:space:]]*\"\{0,1\}\([^\"#[:space:]]*\).*/\1/p" "$demo/Tovrel.toml" | head -n 1)"
  fi
  echo "${value:-$fallback}"
}

# Stops before the build, and again before serving, when something already
# answers on the address and port, rather than loading the archive and then
# failing to bind.
refuse_taken_port() {
  local address port
  address="$(config_value address 127.0.0.1)"
  port="$(config_value port 8000)"
  if timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$address" "$port" 2>/dev/null; then
    echo "demo: $address:$port is already in use, so the demo archive cannot be served there." >&2
    echo "demo: another './tovrel.sh run' may be serving it already; otherwise stop the program" >&2
    echo "demo: that holds the port, or change 'port' in $demo/Tovrel.toml." >&2
    exit 1
  fi
}

refuse_taken_port
cmake --preset release >/dev/null
cmake --build --preset release --target tovrel_demo_archive
if ! cmake --build --preset release --target tovrel; then
  echo "demo: the server program 'tovrel' could not be built (see the messages above)." >&2
  exit 1
fi
if [ ! -x "$server" ]; then
  echo "demo: no server program at $server after the build." >&2
  exit 1
fi

# Written into a scratch folder first, so that an interrupted run never
# leaves a half-written archive behind that later runs would take as done.
if [ ! -f "$demo/Tovrel.toml" ]; then
  if [ -e "$demo" ] && [ -n "$(ls -A "$demo" 2>/dev/null)" ]; then
    echo "demo: $demo exists but holds no Tovrel.toml; remove it to have the demo archive written there." >&2
    exit 1
  fi
  partial="$demo.partial.$$"
  rm -rf "$partial"
  # The generator names the scratch folder; the archive is then moved to
  # $demo, so its summary names that folder instead.
  summary="$("$generator" "$partial")"
  rmdir "$demo" 2>/dev/null || true
  mv "$partial" "$demo"
  echo "${summary//"$partial"/"$demo"}"
fi

refuse_taken_port
address="$(config_value address 127.0.0.1)"
port="$(config_value port 8000)"
echo "Serving the demo archive in $demo on http://$address:$port (Ctrl-C stops)."
sed "s|http://127.0.0.1:8000|http://$address:$port|" <<'EOF'
Try, for example (README.md has more):
  curl 'http://127.0.0.1:8000/tovrel/v2/entities?type=team&at=2021-03-01T19:05:10Z'
  curl 'http://127.0.0.1:8000/tovrel/v2/versions?type=stream&after=2021-03-02T02:05:10Z'
  curl 'http://127.0.0.1:8000/tovrel/v1/games?season=11&day=3'
  curl 'http://127.0.0.1:8000/tovrel/feed/global?start=2021-03-01T19:05:10Z&limit=5'
EOF

# The server takes APPDIR as its working directory and finds the archive's
# Tovrel.toml there; its relative paths name the archive's folders.
APPDIR="$demo" exec "$server"
