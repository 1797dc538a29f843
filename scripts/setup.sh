#!/usr/bin/env bash
# Installs everything Tovrel needs to build, test and run on Debian 12, as
# root, then unpacks the xdelta3 sources (scripts/xdelta3-source.sh).
# Package names given as arguments are installed too: the fuzz, load and
# benchmark commands name the tools only they use (clang, wrk, nginx…), so
# that the ordinary set-up stays small.
# Idempotent and quick: when everything is present it only checks (one
# dpkg-query call) and returns; the package lists are refreshed only when
# something has to be installed.
set -euo pipefail

packages=(
  # compilers and build tools (gcc for the xdelta3 C sources)
  gcc g++ make cmake ninja-build pkg-config git ca-certificates
  # libraries (liblzma for xdelta3's LZMA secondary compression, ICU for Unicode lower-casing)
  libzstd-dev libboost-dev nlohmann-json3-dev libtomlplusplus-dev libmsgpack-cxx-dev liblzma-dev libicu-dev
  # the server program's allocator (cmake/TovrelAllocator.cmake)
  libjemalloc-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev zstd curl
  # unpacking Debian source packages (xdelta3)
  dpkg-dev xz-utils
  "$@"
)

declare -A installed=()
while read -r name status; do
  if [ "$status" = "ii" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: run as root (it installs them with apt-get)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

"$(dirname "$0")/xdelta3-source.sh"
