# What is installed beside the programs and their manual pages, and the
# packages: `cpack` in a build makes a .deb and a .tar.gz (a .zip in a
# Windows build) of what `cmake --install` installs, laid out the same way.
# Included from the top CMakeLists.txt.

# The maintainer named in the .deb, its copyright file and its changelog. A
# release sets the real one (RELEASING.md); CI sets a test value.
set(KESTREN_MAINTAINER "KESTREN maintainers <kestren@localhost>" CACHE STRING
    "Maintainer of the packages, as NAME <ADDRESS>")

set(kestren_docdir ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${kestren_docdir})

# The licence, as Debian's machine-readable copyright file (its text taken
# from LICENSE, each line indented and empty lines written as " ."); the file
# holds the whole licence, so it is what every package carries.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kestren_license_lines)
set(KESTREN_LICENSE_TEXT "")
foreach(line IN LISTS kestren_license_lines)
  if(line STREQUAL "")
    string(APPEND KESTREN_LICENSE_TEXT " .\n")
  else()
    string(APPEND KESTREN_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" KESTREN_LICENSE_TEXT "${KESTREN_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${kestren_docdir})

if(NOT WIN32)
  # The Debian changelog, dated by SOURCE_DATE_EPOCH where it is set (a
  # release sets it to its tag's time), else by the time of configuring;
  # compressed like the manual pages.
  string(TIMESTAMP KESTREN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  if(KESTREN_GZIP)
    execute_process(COMMAND ${KESTREN_GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${kestren_docdir})
  else()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog DESTINATION ${kestren_docdir})
  endif()
  # What lintian is told to accept, with the reasons (RELEASING.md).
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME kestren)
endif()

set(CPACK_PACKAGE_NAME kestren)
set(CPACK_PACKAGE_VENDOR "the KESTREN authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for translated OPL modules of EPOC32 handhelds")
set(CPACK_PACKAGE_DESCRIPTION
    "KESTREN reads and writes the translated OPL modules of EPOC32 Release 5
handhelds, the object files (.opo) and application files (.app) that the
handheld's translator writes: kestren lists a module with its headers, its
tables and a disassembly of its QCode, kestren-src writes the OPL source
back from a module, kestren-tran translates OPL source into a module,
byte for byte as the handheld's own translator does, and kestren-text
turns the handheld's own program files into text and back.")
set(CPACK_PACKAGE_CONTACT "${KESTREN_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTREN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries a program needs, where it needs any (a build that is
# not fully static), as the package's dependencies.
find_program(KESTREN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTREN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
