# The Windows build's unit tests under wine in a few runs of unit_tests.exe,
# each test reported to CTest as a test of its own. Three steps, each a run
# of this script (cmake -D MODE=... -P unit_results.cmake):
#
#   MODE=list   at build time: the program's list of tests (COMMAND run
#               through RUNNER, GoogleTest's JSON listing) becomes a CTest
#               file (TESTS_FILE) that registers each test, by the name
#               gtest_discover_tests gives it, as a check of its result.
#   MODE=run    the fixtures unit_tests:run:<SHARD>: runs COMMAND (wine, the
#               program) once through RUNNER (wine_run.sh, which runs it again
#               when wine did not start it) for its share of the tests, shard
#               SHARD of SHARDS (GoogleTest's own sharding, so that the shards
#               run side by side), GoogleTest's JSON results written to
#               RESULTS/shard-<SHARD>/results.json, and keeps each test's
#               result in a file of its own there. It fails only when the
#               program did not run or left no results, since the tests that
#               need a fixture whose set-up failed are not run at all; a
#               failed test fails its own check.
#   MODE=check  one test's check (NAME): prints its result and messages, and
#               fails when the test failed or has no result.
#
# A test's result file is named by the MD5 of its name, since the names hold
# slashes. Every shard runs each time the checks run, and clears its folder
# first, so no result is left from an earlier run.
cmake_minimum_required(VERSION 3.25)

function(result_name out name)
  string(MD5 key "${name}")
  set(${out} "${key}.txt" PARENT_SCOPE)
endfunction()

# The suites of a GoogleTest JSON document (a listing or results):
# suites, their indexes, and for each index i its name suite_<i> and its
# number of tests test_count_<i>. A shard may have no suite at all.
macro(read_tests json)
  string(JSON suite_count LENGTH "${json}" testsuites)
  set(suites)
  if(suite_count GREATER 0)
    math(EXPR last_suite "${suite_count} - 1")
    foreach(i RANGE ${last_suite})
      list(APPEND suites ${i})
    endforeach()
  endif()
  foreach(i IN LISTS suites)
    string(JSON suite_${i} GET "${json}" testsuites ${i} name)
    string(JSON test_count_${i} LENGTH "${json}" testsuites ${i} testsuite)
  endforeach()
endmacro()

if(MODE STREQUAL "list")
  set(list_json unit_tests_list.json)
  file(REMOVE "${list_json}")
  execute_process(COMMAND "${RUNNER}" ${COMMAND} --gtest_list_tests --gtest_output=json:${list_json}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS "${list_json}")
    message(FATAL_ERROR "the unit tests did not list their tests (status ${status}):\n${output}")
  endif()
  file(READ "${list_json}" json)
  read_tests("${json}")
  set(lines "# Made by unit_results.cmake from the program's list of tests.\n")
  foreach(i IN LISTS suites)
    math(EXPR last_test "${test_count_${i}} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${json}" testsuites ${i} testsuite ${j} name)
      set(name "${suite_${i}}.${test}")
      if(name MATCHES "(^|\\.)DISABLED_")
        continue()
      endif()
      string(APPEND lines
        "add_test([==[${name}]==] \"${CMAKE_COMMAND}\" -D MODE=check -D [==[NAME=${name}]==] "
        "-D [==[RESULTS=${RESULTS}]==] -P [==[${CMAKE_CURRENT_LIST_FILE}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES FIXTURES_REQUIRED unit-results "
        "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    endforeach()
  endforeach()
  file(WRITE "${TESTS_FILE}" "${lines}")

elseif(MODE STREQUAL "run")
  set(shard_folder "${RESULTS}/shard-${SHARD}")
  file(REMOVE_RECURSE "${shard_folder}")
  file(MAKE_DIRECTORY "${shard_folder}")
  # Under wine a path from / is not absolute (it lacks a drive letter), so
  # the program is given the path from its working folder.
  file(RELATIVE_PATH results_json "${CMAKE_CURRENT_BINARY_DIR}" "${shard_folder}/results.json")
  set(ENV{GTEST_TOTAL_SHARDS} ${SHARDS})
  set(ENV{GTEST_SHARD_INDEX} ${SHARD})
  execute_process(COMMAND "${RUNNER}" ${COMMAND} --gtest_output=json:${results_json} RESULT_VARIABLE status)
  if(NOT EXISTS "${shard_folder}/results.json")
    # GoogleTest writes its results when the last test has ended; a crash
    # shows as the last "[ RUN      ]" line above.
    message(FATAL_ERROR "the unit tests ended with status ${status} and left no results: "
                        "the program ended before its last test, so none of this shard's tests is reported")
  endif()
  file(READ "${shard_folder}/results.json" json)
  read_tests("${json}")
  set(failed 0)
  foreach(i IN LISTS suites)
    math(EXPR last_test "${test_count_${i}} - 1")
    foreach(j RANGE ${last_test})
      string(JSON test GET "${json}" testsuites ${i} testsuite ${j} name)
      string(JSON result GET "${json}" testsuites ${i} testsuite ${j} result)
      set(name "${suite_${i}}.${test}")
      string(JSON failure_count ERROR_VARIABLE none LENGTH "${json}" testsuites ${i} testsuite ${j} failures)
      if(none)
        set(failure_count 0)
      endif()
      if(failure_count GREATER 0)
        math(EXPR failed "${failed} + 1")
        set(text "[  FAILED  ] ${name}\n")
        math(EXPR last_failure "${failure_count} - 1")
        foreach(k RANGE ${last_failure})
          string(JSON message GET "${json}" testsuites ${i} testsuite ${j} failures ${k} failure)
          string(APPEND text "${message}\n")
        endforeach()
      elseif(result STREQUAL "SKIPPED")
        set(text "[  SKIPPED ] ${name}\n")
      else()
        set(text "[       OK ] ${name}\n")
      endif()
      result_name(file "${name}")
      file(WRITE "${shard_folder}/${file}" "${text}")
    endforeach()
  endforeach()
  # A program that failed with every test passed (a crash as it ended, say)
  # fails here, where its output is.
  if(NOT status EQUAL 0 AND failed EQUAL 0)
    message(FATAL_ERROR "the unit tests ended with status ${status}, though no test failed")
  endif()

elseif(MODE STREQUAL "check")
  result_name(file "${NAME}")
  file(GLOB found "${RESULTS}/shard-*/${file}")
  if(NOT found)
    message(FATAL_ERROR "${NAME}: no result; no run of the unit tests (unit_tests:run:*) reported it")
  endif()
  file(READ "${found}" text)
  # As GoogleTest wrote it, not laid out as CMake lays out its errors.
  message("${text}")
  if(text MATCHES "^\\[  FAILED  \\]")
    message(FATAL_ERROR "${NAME} failed")
  endif()

else()
  message(FATAL_ERROR "unit_results.cmake: MODE must be list, run or check")
endif()
