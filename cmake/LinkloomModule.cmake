# linkloom_module(<name> [SOURCES ...] [DEPS ...] [TEST_SOURCES ...] [TEST_DEPS ...]
#                  [TEST_DEFS ...] [TWIN <suffix> TWIN_DEFS ...])
#
# Adds the static library <layer>_<name> (layer = the first folder under src/, so modules in
# the rooms of src/spider are spider_<name>) from <name>.cpp
# and/or <name>_windows.cpp or <name>_posix.cpp, whichever exist for the target platform.
# When <name>_test.cpp exists, also adds the test executable <layer>_<name>_test, which
# includes from tests/ as well (the shared helpers in tests/support) and is compiled with
# the TEST_DEFS definitions (such as the folder of its fixtures), and registers it with
# CTest; cross builds run it through the Wine emulator. With TWIN, the library and its
# test are built once more as <lib>_<suffix> and <lib>_<suffix>_test with the TWIN_DEFS
# definitions added, so that both builds of the same sources are tested.
# DEPS are the modules whose headers the module's sources include, no more and no fewer
# (scripts/check-includes checks them), plus the third-party ll:: targets it uses.

# Headers are named from src/ ("spider/base/types.h"): the one include root, which every
# module and program of src/ links.
add_library(linkloom_include_root INTERFACE)
target_include_directories(linkloom_include_root INTERFACE ${PROJECT_SOURCE_DIR}/src)

function(linkloom_module name)
  cmake_parse_arguments(M "" "TWIN" "SOURCES;DEPS;TEST_SOURCES;TEST_DEPS;TEST_DEFS;TWIN_DEFS"
                        ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer ${rel})
  set(lib ${layer}_${name})
  set(srcs ${M_SOURCES})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    list(APPEND srcs ${name}.cpp)
  endif()
  if(WIN32 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_windows.cpp)
    list(APPEND srcs ${name}_windows.cpp)
  elseif(NOT WIN32 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_posix.cpp)
    list(APPEND srcs ${name}_posix.cpp)
  endif()
  add_library(${lib} STATIC ${srcs})
  target_link_libraries(${lib} PUBLIC linkloom_include_root ${M_DEPS})
  set(test ${name}_test.cpp)
  if(WIN32 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test_windows.cpp)
    set(test ${name}_test_windows.cpp)
  endif()
  set(has_test FALSE)
  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${test})
    set(has_test TRUE)
    _linkloom_module_test(${lib} ${lib} ${test} "${M_TEST_SOURCES}" "${M_TEST_DEPS}"
                          "${M_TEST_DEFS}")
  endif()
  if(M_TWIN)
    set(twin ${lib}_${M_TWIN})
    add_library(${twin} STATIC ${srcs})
    target_link_libraries(${twin} PUBLIC linkloom_include_root ${M_DEPS})
    target_compile_definitions(${twin} PRIVATE ${M_TWIN_DEFS})
    if(has_test)
      _linkloom_module_test(${twin} ${twin} ${test} "${M_TEST_SOURCES}" "${M_TEST_DEPS}"
                            "${M_TEST_DEFS};${M_TWIN_DEFS}")
    endif()
  endif()
endfunction()

# The test executable <name>_test of library lib, registered with CTest as <name>.
function(_linkloom_module_test name lib test sources deps defs)
  add_executable(${name}_test ${test} ${sources})
  target_link_libraries(${name}_test PRIVATE ${lib} ${deps} linkloom_gtest_main)
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_test PRIVATE ${defs})
  add_test(NAME ${name} COMMAND ${name}_test)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
                       SKIP_RETURN_CODE ${LINKLOOM_ALL_SKIPPED_EXIT_CODE})
endfunction()

# linkloom_fuzz(<name> SOURCES ... DEPS ...)
# Adds the libFuzzer executable fuzz_<name>, which includes from tests/ as well (the
# invariants it shares with the tests); only configured with LINKLOOM_FUZZ.
function(linkloom_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
