# Helpers that give every target of our own the same settings:
# C++20, the repository root on the include path, and warnings as errors.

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

# tovrel_test(name SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest
# executable whose cases are each registered with ctest, carrying the given
# ctest labels (`ctest -L label` selects them). Each label also names a
# build target that builds every test executable carrying it: see
# tovrel_label_targets().
function(tovrel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOVREL_CONFORMANCE_DIR="${CMAKE_SOURCE_DIR}/testing/conformance"
    TOVREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  tovrel_warnings(${name})
  set(properties)
  if(ARG_LABELS)
    set(properties PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
  foreach(label IN LISTS ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TOVREL_LABELLED_TESTS_${label} ${name})
    set_property(GLOBAL APPEND PROPERTY TOVREL_TEST_LABELS ${label})
  endforeach()
endfunction()

# Once every test is declared: for each test label, a target `<label>_tests`
# that builds the test executables carrying it (and what they depend on, the
# program itself for the end-to-end tests).
function(tovrel_label_targets)
  get_property(labels GLOBAL PROPERTY TOVREL_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(tests GLOBAL PROPERTY TOVREL_LABELLED_TESTS_${label})
    add_custom_target(${label}_tests)
    add_dependencies(${label}_tests ${tests})
  endforeach()
endfunction()

# tovrel_benchmark(name SOURCES ... [DEPS ...])
function(tovrel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  tovrel_warnings(${name})
endfunction()
