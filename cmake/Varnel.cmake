# Helpers shared by every package, test and benchmark folder.

add_custom_target(all_tests)
add_custom_target(tsan_tests)

# varnel_test_optimisation(target): test code is optimised lightly in an
# optimised tree. Its time is spent in the libraries, which keep the tree's
# level, while GoogleTest's expansions at -O2 took a third of each test
# program's compile in inlining and code generation.
#
# Under AddressSanitizer the test code goes unoptimised: instrumented, its
# GoogleTest expansions took clang more than twice as long to compile at -O1
# as at -O0, and the tests spend their time in the libraries.
function(varnel_test_optimisation target)
  if(VARNEL_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  endif()
endfunction()

# Precompiled headers: the standard library, Abseil's hash tables and
# GoogleTest are parsed once per build tree, not once per translation unit.
# Two headers, one for the tests and one for everything else, as GoogleTest's
# definitions differ; the compiler takes a precompiled header only where the
# definitions it depends on match, so all targets of one kind compile with the
# same ones. GCC before 13 drops the warning pragmas of the headers it
# precompiles, the standard library's silencing of its false -Warray-bounds
# reports with them: code that draws one is written another way.
# A precompiled header names the build folder it was made in, so with one no
# compile of another clone hits the compiler cache: where the cache compiles,
# it does the more good and the tree goes without. VARNEL_PCH=OFF builds
# without them, to see that every file includes what it uses.
set(_pch_default ON)
if(VARNEL_CCACHE_USED)
  set(_pch_default OFF)
endif()
option(VARNEL_PCH "Precompile the standard library, Abseil and GoogleTest headers" ${_pch_default})
set(VARNEL_PCH_HEADERS
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <functional> <memory> <mutex> <optional> <span> <string> <string_view> <system_error>
  <thread> <unordered_map> <unordered_set> <utility> <vector>
  <absl/container/flat_hash_map.h> <absl/container/flat_hash_set.h>)
set(VARNEL_TEST_PCH_HEADERS ${VARNEL_PCH_HEADERS} <filesystem> <fstream> <map> <set> <gtest/gtest.h>)
if(VARNEL_PCH)
  foreach(_kind code test)
    set(_stub ${PROJECT_BINARY_DIR}/pch/varnel_${_kind}_pch.cpp)
    file(CONFIGURE OUTPUT ${_stub} CONTENT "// The target that compiles the precompiled header its kind shares.\n")
    add_library(varnel_${_kind}_pch OBJECT ${_stub})
    target_link_libraries(varnel_${_kind}_pch PRIVATE absl::flat_hash_map absl::flat_hash_set)
  endforeach()
  target_link_libraries(varnel_test_pch PRIVATE GTest::gtest)
  # Compiled as the tests are, or the compiler would refuse it.
  varnel_test_optimisation(varnel_test_pch)
  target_precompile_headers(varnel_code_pch PRIVATE ${VARNEL_PCH_HEADERS})
  target_precompile_headers(varnel_test_pch PRIVATE ${VARNEL_TEST_PCH_HEADERS})
endif()

# varnel_pch(target code|test): compiles the target's C++ sources with the
# precompiled header of its kind: test for every target that uses GoogleTest,
# which is then optimised as test code is, as its header was. (GCC 12 crashes
# on a header precompiled at another level, rather than refusing it.)
function(varnel_pch target kind)
  if(kind STREQUAL "test")
    varnel_test_optimisation(${target})
  endif()
  if(VARNEL_PCH)
    target_precompile_headers(${target} REUSE_FROM varnel_${kind}_pch)
  endif()
endfunction()

# varnel_library(name SOURCES ... [DEPS ...]): a static library of one package.
# Headers are included as "package/file.h" from src/.
function(varnel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  # Files of one package compiled in batches: the heavy headers (the JSON
  # library, ICU, Cairo, the standard library) are parsed once per batch,
  # which more than halves a cold build on a small machine. A file whose
  # names clash with a neighbour's is marked SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  varnel_pch(${name} code)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# varnel_test(name SOURCES ... [LIBS ...] [TSAN] [LABELS ...] [COST seconds]):
# one GoogleTest executable registered with ctest. In a ThreadSanitizer tree
# only TSAN tests exist. COST, about how long it runs, has ctest start the
# long ones first in a fresh tree, which has no record of earlier runs: one
# started last would run on alone while the other cores sit idle.
function(varnel_test name)
  cmake_parse_arguments(A "TSAN" "COST" "SOURCES;LIBS;LABELS" ${ARGN})
  if(VARNEL_SANITIZE STREQUAL "thread" AND NOT A_TSAN)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # One translation unit per test program: GoogleTest's and the project's
  # headers are parsed, and their templates instantiated, once instead of once
  # per file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  varnel_pch(${name} test)
  # A folder of tests may name one folder for all its subfolders. The tests
  # run there, and find their reference pictures and data from it by its
  # full path, so they pass when started from any folder.
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(VARNEL_TEST_DIR)
    set(_dir ${VARNEL_TEST_DIR})
  endif()
  # The paths go into a file of their own, left out of the unity source, so
  # that the test sources compile alike in every clone (tests/test_paths.h).
  set(_paths ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp)
  file(GENERATE OUTPUT ${_paths} CONTENT
"extern \"C\" const char varnel_test_source_dir_path[] = \"${_dir}\";
extern \"C\" const char varnel_project_source_path[] = \"${PROJECT_SOURCE_DIR}\";
extern \"C\" const char varnel_program_file_path[] = \"$<$<TARGET_EXISTS:varnel>:$<TARGET_FILE:varnel>>\";
")
  target_sources(${name} PRIVATE ${_paths})
  set_source_files_properties(${_paths} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${_dir})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
  add_dependencies(all_tests ${name})
  if(A_TSAN)
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()

# varnel_fuzz_replay(name test ENTRY file CORPUS dir LIBS ...): a fuzz entry
# linked into the one replay driver, so ctest replays its seed corpus in the
# plain and the AddressSanitizer tree. A ThreadSanitizer tree has no use for
# single-threaded parsing and builds none.
function(varnel_fuzz_replay name test)
  cmake_parse_arguments(A "" "ENTRY;CORPUS" "LIBS" ${ARGN})
  if(VARNEL_SANITIZE STREQUAL "thread")
    return()
  endif()
  if(NOT TARGET fuzz_replay_main)
    add_library(fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/markdown/replay_main.cpp)
    varnel_pch(fuzz_replay_main code)
  endif()
  add_executable(${name} ${A_ENTRY})
  target_link_libraries(${name} PRIVATE fuzz_replay_main ${A_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  varnel_pch(${name} code)
  add_test(NAME ${test} COMMAND ${name} ${A_CORPUS})
  add_dependencies(all_tests ${name})
endfunction()

# varnel_benchmark(name SOURCES ... [LIBS ...]): a benchmark program (built only in
# the plain tree); `make bench` runs every one of them.
function(varnel_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(VARNEL_SANITIZE)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  # bench/verdict.h: the medians and verdicts every benchmark shares.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  varnel_pch(${name} code)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# The product name and version from project.json, stamped into generated/varnel_version.h.
function(varnel_stamp_version)
  file(READ ${PROJECT_SOURCE_DIR}/project.json _json)
  string(JSON _name GET "${_json}" name)
  string(JSON _version GET "${_json}" version)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/project.json)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/varnel_version.h CONTENT
"#pragma once
#define VARNEL_PRODUCT_NAME \"${_name}\"
#define VARNEL_VERSION \"${_version}\"
")
endfunction()

# varnel_embed(output prefix name file [name file ...]): an assembly source
# that embeds each file read-only as <prefix>_<name>_begin / _end (a zero
# byte follows the end), for a library's SOURCES.
function(varnel_embed output prefix)
  set(_asm "")
  set(_files "")
  set(_args ${ARGN})
  list(LENGTH _args _n)
  math(EXPR _last "${_n} - 1")
  foreach(i RANGE 0 ${_last} 2)
    math(EXPR j "${i} + 1")
    list(GET _args ${i} _name)
    list(GET _args ${j} _file)
    list(APPEND _files ${_file})
    string(APPEND _asm
"  .section .rodata.${prefix}_${_name},\"a\"
  .balign 16
  .global ${prefix}_${_name}_begin
  .global ${prefix}_${_name}_end
${prefix}_${_name}_begin:
  .incbin \"${_file}\"
${prefix}_${_name}_end:
  .byte 0
")
  endforeach()
  string(APPEND _asm "  .section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT ${output} CONTENT "${_asm}")
  set_source_files_properties(${output} PROPERTIES OBJECT_DEPENDS "${_files}")
endfunction()
