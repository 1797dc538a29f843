#!/usr/bin/env bash
# Installs everything Tovrel needs to build, test and run on Debian 12, as
# root. Idempotent: when everything is present it only checks and returns.
set -euo pipefail

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root (it installs Debian packages)" >&2
    exit 1
  fi
}

packages=(
  g++ cmake ninja-build make pkg-config git ca-certificates
  libzstd-dev zstd libboost-dev nlohmann-json3-dev libtomlplusplus-dev libmsgpack-cxx-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  need_root
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "$0")/xdelta3-source.sh"
