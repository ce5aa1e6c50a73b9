# Run after a headless test program is linked (tv_add_test): lists its tests and writes a CTest
# file with one CTest test per GoogleTest suite, named after the suite, each running that suite's
# tests in one process. Starting a test program loads Qt, FFmpeg and what they load, about a
# tenth of a second (more under the sanitizers): paid once per suite instead of once per test.
#   cmake -DTEST_EXECUTABLE=... -DCTEST_FILE=... -DSETTINGS_FILE=... -P TvSuiteTests.cmake
# SETTINGS_FILE (written by tv_add_test) sets: suite_list_var (the variable the file fills with
# the suites' names), suite_emulator (what runs the program, or nothing), suite_working_dir,
# suite_timeout (seconds) and suite_cost (tenths), each per test (a suite's are its number of
# tests times these), suite_properties (set on every suite as they are) and
# suite_one_per_process (the suites whose tests keep a process each).
cmake_minimum_required(VERSION 3.25)

include(${SETTINGS_FILE})

execute_process(
  COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${suite_working_dir}
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}${listing_errors}")
endif()

# The listing: a suite's line ("Suite." or "Prefix/Suite/0.  # TypeParam = int"), then its tests
# indented by two spaces. Lines are split by hand: a parameter's printed value may hold any
# character a CMake list would split on.
set(suites "")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  [^ ]")
    if(current STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE " +#.*" "" test "${line}")
    string(STRIP "${test}" test)
    list(APPEND tests_${current} "${test}")
  elseif(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(current "${CMAKE_MATCH_1}")
    if(NOT current IN_LIST suites)
      list(APPEND suites "${current}")
    endif()
  else()
    set(current "")  # gtest_main's greeting and anything else that is not the listing
  endif()
endforeach()

function(quoted out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(script "")
set(emulator "")
foreach(part IN LISTS suite_emulator)
  quoted(q "${part}")
  string(APPEND emulator " ${q}")
endforeach()
quoted(exe "${TEST_EXECUTABLE}")
quoted(dir "${suite_working_dir}")
set(props "")
foreach(part IN LISTS suite_properties)
  quoted(q "${part}")
  string(APPEND props " ${q}")
endforeach()
set(names "")
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} n)
  if(n EQUAL 0)
    continue()
  endif()
  # The bound is there for a suite that hangs: its tests' bounds added up, to ten minutes at most
  # (or the one test's own bound where that is longer).
  math(EXPR timeout "${suite_timeout} * ${n}")
  set(most 600)
  if(suite_timeout GREATER most)
    set(most ${suite_timeout})
  endif()
  if(timeout GREATER most)
    set(timeout ${most})
  endif()
  math(EXPR cost_tenths "${suite_cost} * ${n}")
  # A suite whose tests start what a process starts once (the daemon's own start and stop) keeps
  # a process per test.
  if(suite IN_LIST suite_one_per_process)
    set(runs "")
    foreach(test IN LISTS tests_${suite})
      list(APPEND runs "${suite}.${test}")
    endforeach()
    set(timeout ${suite_timeout})
    set(cost_tenths ${suite_cost})
  else()
    set(runs "${suite}")
  endif()
  if(cost_tenths LESS 10)
    set(cost "0.${cost_tenths}")
  else()
    math(EXPR whole "${cost_tenths} / 10")
    math(EXPR tenth "${cost_tenths} % 10")
    set(cost "${whole}.${tenth}")
  endif()
  foreach(run IN LISTS runs)
    quoted(name "${run}")
    if(run STREQUAL suite)
      quoted(filter "--gtest_filter=${suite}.*")
    else()
      quoted(filter "--gtest_filter=${run}")
    endif()
    string(APPEND script "add_test(${name}${emulator} ${exe} ${filter})\n")
    # A run whose every test was skipped says so (tests/support/TestRunEnd.cpp): gtest's own
    # "[  SKIPPED ]" is also printed when one test of many skips, and the others' results count.
    string(APPEND script "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} "
           "SKIP_REGULAR_EXPRESSION [==[Every test of this run was skipped]==] TIMEOUT ${timeout} "
           "COST ${cost}${props})\n")
    list(APPEND names "${run}")
  endforeach()
endforeach()
set(list_items "")
foreach(suite IN LISTS names)
  quoted(q "${suite}")
  string(APPEND list_items " ${q}")
endforeach()
string(APPEND script "set(${suite_list_var}${list_items})\n")
file(WRITE ${CTEST_FILE} "${script}")
