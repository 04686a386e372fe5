# The names of the tests against the width of CTest's lines. CTest pads
# every test's result line to the longest name of the run,
#   "NNN/NNN Test #NNN: NAME .....   Passed  300.00 sec",
# so one long name makes every line wider: this fails, naming them, where
# a name would make that line wider than 100 columns.
#   cmake -DBUILD=DIR -DCTEST=ctest -P name_width.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${BUILD} failed: ${status}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" entries "${listing}")
list(LENGTH entries count)
string(LENGTH "${count}" digits)
# The counters and the number take `digits` columns each; " Test #", ": ",
# the padding of at least 4 and "   Passed  300.00 sec" take 34 more.
math(EXPR widest "100 - 3 * ${digits} - 35")
set(long "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  string(LENGTH "${name}" width)
  if(width GREATER widest)
    string(APPEND long "  ${name} (${width})\n")
  endif()
endforeach()
if(long)
  message(FATAL_ERROR "With ${count} tests a name may have ${widest} characters for CTest's lines to fit "
                      "100 columns; shorten these:\n${long}")
endif()
message("${count} test names, none longer than ${widest} characters")
