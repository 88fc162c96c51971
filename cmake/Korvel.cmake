# One static library per source folder, with its tests in tests/<folder>.
# Sources are found by glob so that adding a file never needs a CMake edit.
#
# korvel_module(NAME DIR folder DEPS targets... [EXCLUDE file...])
#   - NAME: library target; tests go to NAME_tests, run through ctest.
#   - A folder without sources yet gives an INTERFACE library, so dependants still link.
function(korvel_module NAME)
  cmake_parse_arguments(M "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(KORVEL_ONLY AND NOT NAME IN_LIST KORVEL_ONLY AND NOT NAME MATCHES "^(standin|test_support|platform_base)$")
    # Outside the chosen set: still define an empty target so dependants configure.
    add_library(${NAME} INTERFACE)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${M_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${M_DIR}/*.c)
  foreach(ex ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${M_DIR}/${ex}$")
  endforeach()
  set(deps)
  foreach(d ${M_DEPS})
    if(TARGET ${d} OR d MATCHES "::")
      list(APPEND deps ${d})
    endif()
  endforeach()
  if(srcs)
    add_library(${NAME} STATIC ${srcs})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${M_DIR})
    target_link_libraries(${NAME} PUBLIC ${deps})
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${M_DIR})
    target_link_libraries(${NAME} INTERFACE ${deps})
  endif()

  if(KORVEL_TESTS AND NOT M_DIR MATCHES "^tests/")
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${M_DIR}/*.cpp)
    if(tests)
      add_executable(${NAME}_tests ${tests})
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} test_support_link GTest::gtest GTest::gmock GTest::gtest_main)
      target_include_directories(${NAME}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      # The folders reach the tests through compiled-in defaults (see cmake/TestEnv.cpp):
      # a ctest ENVIRONMENT list would be split at its ';' by test discovery.
      target_sources(${NAME}_tests PRIVATE ${CMAKE_SOURCE_DIR}/cmake/TestEnv.cpp)
      target_compile_definitions(${NAME}_tests PRIVATE
        KORVEL_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}" KORVEL_BINARY_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
      korvel_test_pch(${NAME}_tests)
      gtest_discover_tests(${NAME}_tests DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

# Every test file parses gtest, gmock and much of the standard library before its own lines:
# one small target (test_pch) precompiles them and every test target reuses its header (same compile
# flags and definitions as the test targets). KORVEL_PCH=OFF builds without it.
set(KORVEL_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h> <json/json.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>)
function(korvel_test_pch target)
  if(NOT KORVEL_PCH)
    return()
  endif()
  if(NOT TARGET test_pch)
    # An executable like the tests (a library would be compiled as PIC, the tests as PIE, and
    # GCC refuses a header precompiled the other way); it holds no test.
    add_executable(test_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/TestEnv.cpp)
    target_link_libraries(test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main PkgConfig::JSONCPP)
    target_compile_definitions(test_pch PRIVATE
      KORVEL_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}" KORVEL_BINARY_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
    # Some test targets get -pthread (so _REENTRANT) from a dependency's flags and some do
    # not; the header is only used where the two agree, so all of them take it.
    target_compile_options(test_pch PRIVATE -pthread)
    target_precompile_headers(test_pch PRIVATE ${KORVEL_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM test_pch)
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# Test support (stand-in servers in-process, temp folders) links after every test target is known.
add_library(test_support_link INTERFACE)
cmake_language(DEFER CALL target_link_libraries test_support_link INTERFACE test_support)

# Fuzz targets: tests/fuzz/<name>.cpp, each linking the libraries it names in a
# first-line comment "// fuzz-deps: lib1 lib2".
function(korvel_fuzzers)
  if(NOT KORVEL_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(f ${fuzzers})
    get_filename_component(stem ${f} NAME_WE)
    file(STRINGS ${f} first LIMIT_COUNT 1)
    string(REGEX REPLACE "^// fuzz-deps: *" "" libs "${first}")
    separate_arguments(libs)
    add_executable(fuzz_${stem} ${f})
    target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${stem} PRIVATE ${libs})
  endforeach()
endfunction()

# Benchmarks: bench/<name>.cpp, libraries named the same way ("// bench-deps: ...").
function(korvel_benchmarks)
  if(NOT KORVEL_BENCH)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(f ${benches})
    get_filename_component(stem ${f} NAME_WE)
    file(STRINGS ${f} first LIMIT_COUNT 1)
    string(REGEX REPLACE "^// bench-deps: *" "" libs "${first}")
    separate_arguments(libs)
    add_executable(bench_${stem} ${f})
    target_link_libraries(bench_${stem} PRIVATE ${libs} benchmark::benchmark)
    target_include_directories(bench_${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endforeach()
endfunction()
