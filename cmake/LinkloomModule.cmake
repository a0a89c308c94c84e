# linkloom_module(<name> [SOURCES ...] [DEPS ...] [TEST_SOURCES ...] [TEST_DEPS ...]
#                  [TEST_DEFS ...])
#
# Adds the static library <layer>_<name> (layer = the first folder under src/, so modules in
# the rooms of src/spider are spider_<name>) from <name>.cpp
# and/or <name>_windows.cpp or <name>_posix.cpp, whichever exist for the target platform.
# When <name>_test.cpp exists, also adds the test executable <layer>_<name>_test, which
# includes from tests/ as well (the shared helpers in tests/support) and is compiled with
# the TEST_DEFS definitions (such as the folder of its fixtures), and registers it with
# CTest; cross builds run it through the Wine emulator.
function(linkloom_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;TEST_SOURCES;TEST_DEPS;TEST_DEFS" ${ARGN})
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
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${M_DEPS})
  set(test ${name}_test.cpp)
  if(WIN32 AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test_windows.cpp)
    set(test ${name}_test_windows.cpp)
  endif()
  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${test})
    add_executable(${lib}_test ${test} ${M_TEST_SOURCES})
    target_link_libraries(${lib}_test PRIVATE ${lib} ${M_TEST_DEPS} linkloom_gtest_main)
    target_include_directories(${lib}_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${lib}_test PRIVATE ${M_TEST_DEFS})
    add_test(NAME ${lib} COMMAND ${lib}_test)
    set_tests_properties(${lib} PROPERTIES TIMEOUT 600
                         SKIP_RETURN_CODE ${LINKLOOM_ALL_SKIPPED_EXIT_CODE})
  endif()
endfunction()

# linkloom_fuzz(<name> SOURCES ... DEPS ...)
# Adds the libFuzzer executable fuzz_<name>; only configured with LINKLOOM_FUZZ.
function(linkloom_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
