#!/usr/bin/env bash
# The first command on a fresh Debian 12 machine, where not even make is
# installed yet (run as root: the set-up calls apt-get):
#
#   ./tovrel.sh run    builds the release server, writes the demo archive once
#                      into ./demo and serves it on 127.0.0.1:8000
#   ./tovrel.sh test   builds and runs every test
#
# It needs nothing but bash: scripts/setup.sh installs make, the compilers
# and the libraries, then the Makefile target of the same name does the work.
# Any other target and make's arguments pass through alike
# (./tovrel.sh fuzz FUZZ_SECONDS=60). Where make is present, `make run` and
# `make test` are the same commands.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 run|test|<Makefile target> [make arguments]" >&2
  exit 2
fi
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/setup.sh
exec make "$@"
