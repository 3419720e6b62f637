# Shared build helpers for VELMORA's own targets.

add_library(velmora_warnings INTERFACE)
# maybe-uninitialized: g++ 12 reports false positives through std::variant copies at -O2.
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers
                       -Wno-maybe-uninitialized)
if(VELMORA_WERROR)
  target_compile_options(velmora_warnings INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O3 sees a memcmp of "unbounded" length inside the standard library's
    # three-way string comparison, and overlapping memcpy inside std::string's replace under
    # operator+ chains (-Wrestrict): known false positives of its libstdc++, kept visible, not
    # fatal. `make release-build` is where they show.
    target_compile_options(velmora_warnings INTERFACE -Wno-error=stringop-overread -Wno-error=restrict)
  endif()
endif()

# velmora_library(NAME DIR [DEPS ...] [EXCLUDE FILE ...]): a static library from every .cpp under
# DIR but the EXCLUDEd file names (what one platform of the native and the browser build lacks).
function(velmora_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velmora_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# velmora_test_area(AREA [LIBS ...]): one GoogleTest executable from tests/AREA/*.cpp,
# registered with ctest as AREA.Suite.Case so that `ctest -R '^AREA\.'` runs one area.
# BOTH_TRANSPORTS: the area runs a second time with its test clients on WebSocket
# (the argument --transport=websocket), its cases named AREA.ws.Suite.Case.
function(velmora_test_area area)
  cmake_parse_arguments(ARG "BOTH_TRANSPORTS" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(exe test_${area})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main velmora_warnings)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # Listing is done when ctest starts; a sanitizer build on a loaded machine can take longer
  # to list its cases than the default 5 s, which fails the whole area.
  gtest_discover_tests(${exe} TEST_PREFIX "${area}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "VELMORA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(ARG_BOTH_TRANSPORTS)
    gtest_discover_tests(${exe} TEST_PREFIX "${area}.ws." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         EXTRA_ARGS --transport=websocket
                         PROPERTIES ENVIRONMENT "VELMORA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endif()
endfunction()

# velmora_benchmark(NAME [LIBS ...]): bench/NAME*.cpp into bench_NAME, built by `make bench`.
function(velmora_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} velmora_warnings)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  add_dependencies(benchmarks bench_${name})
endfunction()
