# Cross build for 64-bit Windows with mingw-w64, from a Linux host:
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKESTREN_GTEST_SOURCE=/usr/src/googletest
#   cmake --build build-mingw -j && ctest --test-dir build-mingw
#
# The compilers are the posix-threads flavour, which std::thread needs, and
# every program is linked statically, so that nothing but the .exe is needed
# to run it. Tests run under wine (wine or wine64, whichever is found), quietly
# and in a wine prefix of the build's own (wine-prefix/ in the build
# directory), set up when the build is configured.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTREN_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KESTREN_MINGW_TRIPLET}-gcc-posix ${KESTREN_MINGW_TRIPLET}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${KESTREN_MINGW_TRIPLET}-g++-posix ${KESTREN_MINGW_TRIPLET}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${KESTREN_MINGW_TRIPLET}-windres windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTREN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KESTREN_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(KESTREN_WINE)
  set(KESTREN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${KESTREN_WINE_PREFIX}
                                    ${KESTREN_WINE})
  # The prefix is set up once, here, with wine's messages about it in
  # wine-prefix.log, rather than by whichever program the build or CTest runs
  # first. To a file, not a pipe: the helper processes wine starts stay a
  # while and would hold a pipe open.
  if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${KESTREN_WINE_PREFIX})
    message(STATUS "Setting up the wine prefix ${KESTREN_WINE_PREFIX}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                    RESULT_VARIABLE KESTREN_WINEBOOT_STATUS
                    OUTPUT_FILE ${CMAKE_BINARY_DIR}/wine-prefix.log ERROR_FILE ${CMAKE_BINARY_DIR}/wine-prefix.log)
    if(NOT KESTREN_WINEBOOT_STATUS EQUAL 0)
      message(WARNING "wine could not set up ${KESTREN_WINE_PREFIX} (status ${KESTREN_WINEBOOT_STATUS})")
    endif()
  endif()
endif()
