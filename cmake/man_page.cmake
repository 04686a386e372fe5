# Writes a manual page as it is installed: IN with the version of its .TH
# line ("kestren X.Y") set to VERSION, as OUT; compressed with gzip -9n
# when GZIP names the program (OUT then ends in .gz), as Debian installs
# manual pages.
#   cmake -DIN=man/kestren.1 -DOUT=... -DVERSION=1.0 [-DGZIP=/bin/gzip] -P man_page.cmake
file(READ ${IN} text)
string(REGEX REPLACE "^(\\.TH [^\n]*\")kestren [^\"]*\"" "\\1kestren ${VERSION}\"" text "${text}")
if(GZIP)
  string(REGEX REPLACE "\\.gz$" "" plain ${OUT})
  file(WRITE ${plain} "${text}")
  execute_process(COMMAND ${GZIP} -9nf ${plain} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${plain}: ${status}")
  endif()
else()
  file(WRITE ${OUT} "${text}")
endif()
