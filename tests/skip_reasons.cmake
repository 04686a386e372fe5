# Run by CTest after the tests (see CTestCustom.cmake in the build tree):
# prints why each skipped test was skipped, taken from the test's own output
# in the log CTest keeps, so that a plain `ctest` run says it, not only
# `ctest -V`. A reason is the line after GoogleTest's "FILE:LINE: Skipped",
# or a line that starts with "skipped: ". Paths inside the repository are
# written from its top, and a reason that would make its line wider than 100
# columns goes on a line of its own. It never fails the run.
#
#   cmake -DKESTREN_TEST_LOGS=BUILD/Testing/Temporary -DKESTREN_SOURCE_DIR=REPOSITORY -P skip_reasons.cmake
cmake_minimum_required(VERSION 3.16)
# LastTest.log, or LastTest_DATE.log in dashboard runs. While CTest runs
# (and so when it runs this), the log of the current run is still named
# with .tmp appended; it is renamed when CTest ends.
file(GLOB logs "${KESTREN_TEST_LOGS}/LastTest.log" "${KESTREN_TEST_LOGS}/LastTest_*.log"
     "${KESTREN_TEST_LOGS}/LastTest.log.tmp" "${KESTREN_TEST_LOGS}/LastTest_*.log.tmp")
if(NOT logs)
  return()
endif()
# The newest log is the run that is ending.
set(log "")
foreach(candidate IN LISTS logs)
  if(NOT log OR "${candidate}" IS_NEWER_THAN "${log}")
    set(log "${candidate}")
  endif()
endforeach()

file(STRINGS "${log}" lines)
set(test "")
set(after_skipped FALSE)
set(reasons "")
# Appends the reason line(s) of the current test.
macro(add_reason reason)
  string(REPLACE "${KESTREN_SOURCE_DIR}/" "" shown "${reason}")
  string(LENGTH "  ${test}: ${shown}" width)
  if(width GREATER 100)
    string(APPEND reasons "  ${test}:\n    ${shown}\n")
  else()
    string(APPEND reasons "  ${test}: ${shown}\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
    set(after_skipped FALSE)
  elseif(after_skipped)
    add_reason("${line}")
    set(after_skipped FALSE)
  elseif(line MATCHES ":[0-9]+: Skipped$")
    set(after_skipped TRUE)
  elseif(line MATCHES "^skipped: (.*)$")
    add_reason("${CMAKE_MATCH_1}")
  endif()
endforeach()
if(reasons)
  message("Why they were skipped:\n${reasons}")
endif()
