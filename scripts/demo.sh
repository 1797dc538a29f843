#!/usr/bin/env bash
# Serves the demo archive: installs what is missing (scripts/setup.sh, as
# root on a fresh Debian 12 machine), builds the release server and the
# archive generator, writes the demo archive once into ./demo (kept for later
# runs; delete the folder to make it anew) and runs the server on
# 127.0.0.1:8000 in the foreground, with the loading spinner, CORS headers
# and one timing line per request. Ctrl-C stops it.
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
  "$generator" "$partial"
  rmdir "$demo" 2>/dev/null || true
  mv "$partial" "$demo"
fi

cat <<EOF
Serving the demo archive in $demo on http://127.0.0.1:8000 (Ctrl-C stops).
Try, for example:
  curl 'http://127.0.0.1:8000/tovrel/v2/entities?type=team&at=2021-03-01T19:05:10Z'
  curl 'http://127.0.0.1:8000/tovrel/v2/versions?type=stream&after=2021-03-02T02:05:10Z'
  curl 'http://127.0.0.1:8000/tovrel/v1/games?season=11&day=3'
  curl 'http://127.0.0.1:8000/tovrel/feed/global?start=2021-03-01T19:05:10Z&limit=5'
EOF

# The server takes APPDIR as its working directory and finds the archive's
# Tovrel.toml there; its relative paths name the archive's folders.
APPDIR="$demo" exec "$server"
