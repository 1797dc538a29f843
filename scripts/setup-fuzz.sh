#!/usr/bin/env bash
# Set-up for `make fuzz` only: everything scripts/setup.sh installs, plus
# clang with its libFuzzer and sanitizer runtimes and llvm-symbolizer for
# readable reports. Kept apart so that the ordinary set-up stays small.
set -euo pipefail

bash "$(dirname "$0")/setup.sh"

packages=(clang-14 libclang-rt-14-dev llvm-14)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-fuzz: missing Debian packages: ${missing[*]}" >&2
    echo "setup-fuzz: run as root (it installs them with apt-get)" >&2
    exit 1
  fi
  echo "setup-fuzz: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi
