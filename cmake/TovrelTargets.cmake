# Helpers that give every target of our own the same settings:
# C++20, the repository root on the include path, and warnings as errors.

# Under AddressSanitizer or ThreadSanitizer, g++ 12 sees the instrumented
# code and reports uninitialised reads and overlapping or out-of-bounds
# copies inside libstdc++ (std::regex, std::optional<std::vector>,
# std::string) that the release build of the same sources does not show.
# Those builds are there to run the tests under the sanitizers; the release
# build keeps these warnings as errors.
set(TOVREL_GCC12_SANITIZER_NOISE
  -Wno-maybe-uninitialized -Wno-restrict -Wno-array-bounds -Wno-free-nonheap-object
  -Wno-stringop-overflow -Wno-stringop-overread)

function(tovrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if((TOVREL_SANITIZE OR TOVREL_SANITIZE_THREAD) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE ${TOVREL_GCC12_SANITIZER_NOISE})
  endif()
endfunction()

# tovrel_gcc12_false_positive(<warning> <source>...): turns -W<warning> off
# for these sources alone, in optimised builds with g++. Once libstdc++'s
# std::string, std::vector and std::variant code is inlined at -O2, g++ 12
# reports -Wrestrict, -Warray-bounds, -Wstringop-overread and
# -Wfree-nonheap-object inside it on paths the library never takes:
# "k" + std::to_string(i) (an insert at the front of a fresh string),
# assigning a one-letter literal, inserting at the end of a vector built
# from a braced list, destroying an error held in a std::variant. Each call
# sits beside the target of its sources and names the line the warning
# comes from; every other warning, and these same ones in every other file,
# stay errors (the sanitizer builds have these off altogether, see above).
function(tovrel_gcc12_false_positive warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Wno-${warning}>)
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
