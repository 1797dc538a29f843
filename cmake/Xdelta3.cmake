# xdelta3 (VCDIFF) has no -dev package in Debian; scripts/setup.sh unpacks
# Debian's source package outside the repository and this file compiles its
# xdelta3.c into a static library.
set(TOVREL_XDELTA3_SOURCE_DIR "/var/cache/tovrel/xdelta3" CACHE PATH "Unpacked xdelta3 sources")
# (filled in by the site-asset store work)
