# The memory allocator of the server program (the `tovrel` executable, and
# the benchmark that times the server's routes without HTTP; libraries, tests
# and other benchmarks keep the C library's).
#
# TOVREL_ALLOCATOR=jemalloc (the default) links Debian's jemalloc. An answer
# can take hundreds of MiB in short-lived buffers, built on any of the worker
# threads; glibc's malloc keeps such memory in its per-thread arenas once it
# is freed, so the process stays near its peak: on the benchmark archive,
# 1.5 GiB resident 15 s after 32 parallel answers of 36 MB, against 0.1 GiB
# after loading. jemalloc with its background threads
# (player/src/server/jemalloc_settings.cc) is back at 0.13 GiB by then, with
# a lower peak (1.8 against 2.5 GiB) and requests/s on a par;
# scripts/bench-memory.sh measures both side by side.
#
# TOVREL_ALLOCATOR=system keeps glibc's malloc. It is the only choice, and
# the default, for sanitizer builds (ASan, TSan, the fuzz build): those bring
# their own allocator, which a replacement must not displace.
if(TOVREL_SANITIZE OR TOVREL_SANITIZE_THREAD OR CMAKE_CXX_FLAGS MATCHES "-fsanitize="
   OR CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize=")
  set(TOVREL_SANITIZER_BUILD ON)
  set(tovrel_default_allocator system)
else()
  set(TOVREL_SANITIZER_BUILD OFF)
  set(tovrel_default_allocator jemalloc)
endif()
set(TOVREL_ALLOCATOR ${tovrel_default_allocator} CACHE STRING "Allocator of the server program: jemalloc or system")
set_property(CACHE TOVREL_ALLOCATOR PROPERTY STRINGS jemalloc system)

if(TOVREL_ALLOCATOR STREQUAL "jemalloc")
  if(TOVREL_SANITIZER_BUILD)
    message(FATAL_ERROR "TOVREL_ALLOCATOR=jemalloc cannot be used with a sanitizer; use system")
  endif()
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
elseif(NOT TOVREL_ALLOCATOR STREQUAL "system")
  message(FATAL_ERROR "TOVREL_ALLOCATOR must be jemalloc or system, not '${TOVREL_ALLOCATOR}'")
endif()

# tovrel_use_allocator(target [SOURCES ...]): links the chosen allocator into
# the executable `target`, with its settings file among SOURCES.
function(tovrel_use_allocator target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(TOVREL_ALLOCATOR STREQUAL "jemalloc")
    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
  endif()
endfunction()
