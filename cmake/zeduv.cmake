# Helpers shared by every library and program of the tree.

# The unit tests of the platform layer and the reminder engine (libs/platform, libs/metrona) carry
# the CTest label "libs", those of the desktop core (apps/desktop) the label "desktop", the others
# "unit". The first two build together as the target zeduv_sanitizer_tests: the sanitizer build
# builds and runs only these (the data library and the tool gateway are compiled there too, as the
# desktop core's parts).
if(ZEDUV_BUILD_TESTS)
  add_custom_target(zeduv_sanitizer_tests)
endif()

# zeduv_test(<name> SOURCES ... LIBS ...): a GoogleTest program whose cases CTest lists one by one.
function(zeduv_test name)
  if(NOT ZEDUV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zeduv_testing GTest::gtest GTest::gmock GTest::gtest_main)
  set(label unit)
  foreach(folder libs/platform libs/metrona apps/desktop)
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/${folder}/" at)
    if(at EQUAL 0)
      add_dependencies(zeduv_sanitizer_tests ${name})
      set(label libs)
      if(folder STREQUAL "apps/desktop")
        set(label desktop)
      endif()
    endif()
  endforeach()
  # The tests are listed when CTest runs, not when the program is linked: the sanitizer build links
  # in the background at the lowest priority, where a busy machine can starve the listing.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60 LABELS ${label})
endfunction()

# zeduv_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program run by `make bench`.
function(zeduv_bench name)
  if(NOT ZEDUV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} zeduv_testing benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY ZEDUV_BENCHMARKS ${name})
endfunction()

# Helpers shared by the tests and benchmarks (temporary folders, whole-file reading).
add_library(zeduv_testing INTERFACE)
target_include_directories(zeduv_testing INTERFACE ${PROJECT_SOURCE_DIR}/testing/include)
