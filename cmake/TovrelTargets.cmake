# Helpers that give every target of our own the same settings:
# C++20, the repository root on the include path, and warnings as errors.

set(TOVREL_SHARED_TESTDATA "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH
    "Public conformance suites; tests that need them skip when absent")

# g++ 12's optimizer-driven diagnostics (-Wrestrict, -Wfree-nonheap-object,
# -Warray-bounds, -Wstringop-*) report false positives inside libstdc++'s own
# std::string and std::variant code at -O2/-O3, which would make Release
# builds fail under -Werror; they are kept as warnings there.
set(TOVREL_GCC12_OPTIMIZER_NOISE
  -Wno-error=restrict -Wno-error=free-nonheap-object -Wno-error=array-bounds
  -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=maybe-uninitialized)

function(tovrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:${TOVREL_GCC12_OPTIMIZER_NOISE}>)
  endif()
endfunction()

# tovrel_library(name SOURCES ... [DEPS ...])
function(tovrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tovrel_warnings(${name})
endfunction()

# tovrel_test(name SOURCES ... [DEPS ...]): a GoogleTest executable whose
# cases are each registered with ctest.
function(tovrel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOVREL_SHARED_TESTDATA="${TOVREL_SHARED_TESTDATA}"
    TOVREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tovrel_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# tovrel_benchmark(name SOURCES ... [DEPS ...])
function(tovrel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  tovrel_warnings(${name})
endfunction()
