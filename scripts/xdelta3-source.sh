#!/usr/bin/env bash
# Unpacks Debian's xdelta3 source package into a cache folder outside the
# repository, where cmake/Xdelta3.cmake compiles its xdelta3.c (Debian ships
# no development package for it). The source is never part of the repository.
#
# The package is fetched with apt-get through a private configuration so that
# the machine's own apt state is left untouched: a deb-src copy of the
# machine's Debian sources (read at run time, so no host is named here), its
# own package lists and its own cache, all under the cache folder.
#
# Idempotent: when the unpacked source is present it returns at once.
#
# Environment:
#   TOVREL_XDELTA3_SOURCE_DIR  where the unpacked source goes
#                              (default /var/cache/tovrel/xdelta3)
set -euo pipefail

dest="${TOVREL_XDELTA3_SOURCE_DIR:-/var/cache/tovrel/xdelta3}"
dest="${dest%/}"

have_source() { [ -f "$dest/xdelta3.c" ] && [ -f "$dest/xdelta3.h" ]; }

have_source && exit 0

parent="$(dirname "$dest")"
if ! mkdir -p "$parent" 2>/dev/null || [ ! -w "$parent" ]; then
  echo "xdelta3-source: cannot write $parent; run scripts/setup.sh as root" \
       "or set TOVREL_XDELTA3_SOURCE_DIR to a writable folder" >&2
  exit 1
fi

# Two set-ups started together (parallel builds, several checkouts) must not
# download into the same place at once.
exec 9>"$dest.lock"
flock 9
have_source && exit 0

for tool in apt-get dpkg-source flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "xdelta3-source: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

work="$(mktemp -d "$dest.work.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"

# The source index entries: the machine's own Debian entries with their type
# changed to deb-src. Both the deb822 form (Debian 12's default) and the
# one-line sources.list form are understood.
deb822="/etc/apt/sources.list.d/debian.sources"
oneline="/etc/apt/sources.list"
if [ -f "$deb822" ]; then
  sed -E 's/^Types:.*/Types: deb-src/' "$deb822" >"$apt_dir/sources.list.d/debian.sources"
elif [ -f "$oneline" ] && grep -Eq '^[[:space:]]*deb[[:space:]]' "$oneline"; then
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$oneline" | sort -u >"$apt_dir/sources.list.d/debian.list"
else
  echo "xdelta3-source: found neither $deb822 nor deb lines in $oneline" >&2
  exit 1
fi

apt_options=(
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
)

# apt downloads as its unprivileged user when it exists; let it write here.
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  chown -R _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
fi

echo "xdelta3-source: fetching Debian's xdelta3 source package"
export DEBIAN_FRONTEND=noninteractive
apt-get -qq "${apt_options[@]}" update
(cd "$work/download" && apt-get -qq "${apt_options[@]}" source --download-only xdelta3 >/dev/null)

dsc="$(find "$work/download" -maxdepth 1 -name 'xdelta3_*.dsc' | head -n 1)"
if [ -z "$dsc" ]; then
  echo "xdelta3-source: the download holds no xdelta3 .dsc file" >&2
  exit 1
fi
# The files were checked against the signed package index by apt-get.
dpkg-source --no-check -x "$dsc" "$work/unpacked" >/dev/null

# The library's sources may sit at the top of the package or in a subfolder.
found="$(find "$work/unpacked" -name xdelta3.c -print | head -n 1)"
if [ -z "$found" ]; then
  echo "xdelta3-source: the unpacked package holds no xdelta3.c" >&2
  exit 1
fi
rm -rf "$dest"
mv "$(dirname "$found")" "$dest"
echo "xdelta3-source: unpacked into $dest"
