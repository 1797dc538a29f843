# xdelta3 (VCDIFF) has no development package in Debian. scripts/setup.sh
# (through scripts/xdelta3-source.sh) unpacks Debian's source package into a
# cache folder outside the repository, and this file compiles its xdelta3.c
# into the static library xdelta3::xdelta3. Only the in-memory encoder and
# decoder are used, so the command-line part (XD3_MAIN) is left out.
#
# All three secondary compressors are built in. LZMA matters most: the
# xdelta3 program applies it by default, so deltas written by people running
# `xdelta3 -e -s old new delta` name it in their header and cannot be decoded
# without it. It links liblzma (Debian's liblzma-dev).

if(DEFINED ENV{TOVREL_XDELTA3_SOURCE_DIR} AND NOT "$ENV{TOVREL_XDELTA3_SOURCE_DIR}" STREQUAL "")
  set(tovrel_xdelta3_default_dir "$ENV{TOVREL_XDELTA3_SOURCE_DIR}")
else()
  set(tovrel_xdelta3_default_dir "/var/cache/tovrel/xdelta3")
endif()
set(TOVREL_XDELTA3_SOURCE_DIR "${tovrel_xdelta3_default_dir}" CACHE PATH "Unpacked xdelta3 sources")

if(NOT EXISTS "${TOVREL_XDELTA3_SOURCE_DIR}/xdelta3.c" OR NOT EXISTS "${TOVREL_XDELTA3_SOURCE_DIR}/xdelta3.h")
  message(FATAL_ERROR
    "The xdelta3 sources are missing from ${TOVREL_XDELTA3_SOURCE_DIR}.\n"
    "Run scripts/setup.sh (as root) to fetch and unpack them, or set "
    "TOVREL_XDELTA3_SOURCE_DIR to a folder that holds xdelta3.c.")
endif()

find_package(LibLZMA REQUIRED)

# xdelta3.c includes its other parts (xdelta3-decode.h, xdelta3-djw.h, ...)
# itself; it is the only translation unit.
add_library(xdelta3_lib STATIC "${TOVREL_XDELTA3_SOURCE_DIR}/xdelta3.c")
add_library(xdelta3::xdelta3 ALIAS xdelta3_lib)
set_target_properties(xdelta3_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The sizes and the encoder switch must also be seen by every file that
# includes xdelta3.h, since they choose the types and functions it declares.
target_compile_definitions(xdelta3_lib
  PUBLIC
    SIZEOF_SIZE_T=8
    SIZEOF_UNSIGNED_LONG_LONG=8
    XD3_ENCODER=1
  PRIVATE
    XD3_MAIN=0
    SECONDARY_DJW=1
    SECONDARY_FGK=1
    SECONDARY_LZMA=1
    # Read unaligned words with memcpy (one load on x86 all the same) rather
    # than through a cast pointer, which is undefined behaviour.
    UNALIGNED_OK=0)
# Third-party code: its warnings are not ours to fix. In sanitizer builds it
# keeps AddressSanitizer but not UBSan, which stops on its harmless habits
# (such as memcpy from a null pointer with a length of 0).
target_compile_options(xdelta3_lib PRIVATE -w)
if(TOVREL_SANITIZE)
  target_compile_options(xdelta3_lib PRIVATE -fno-sanitize=undefined)
endif()
target_include_directories(xdelta3_lib SYSTEM PUBLIC "${TOVREL_XDELTA3_SOURCE_DIR}")
# A program that links the static library needs liblzma after it.
target_link_libraries(xdelta3_lib PUBLIC LibLZMA::LibLZMA)
