# What `cmake --install` puts where, and the packages CPack makes of it.
#   POSIX:   bin/quadratic, share/man/man1/quadratic.1, share/doc/quadratic/{README.md,LICENSE}
#   Windows: quadratic.exe, README.txt and LICENSE.txt with CR LF line ends, at the top.
include(GNUInstallDirs)

if(WIN32)
  foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt")
    list(GET pair 0 source)
    list(GET pair 1 target)
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${target} "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/${target} DESTINATION .)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)
  install(TARGETS quadratic RUNTIME DESTINATION .)
else()
  configure_file(${PROJECT_SOURCE_DIR}/docs/quadratic.1.in ${PROJECT_BINARY_DIR}/quadratic.1 @ONLY)
  install(TARGETS quadratic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/quadratic.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quadratic)
set(CPACK_PACKAGE_VENDOR "the quadratic developers")
set(CPACK_PACKAGE_CONTACT "the quadratic developers <quadratic@users.noreply.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A console program that asks for the three coefficients of a*x^2 + b*x + c = 0,
reads them from standard input, prints both roots (computed at x87 extended
precision on any CPU and stored in single precision) and waits for one key
press at the terminal, whose code becomes the exit status.")
# The Debian layout: the man page and the changelog gzipped, the licence as the copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-layout.cmake)
set(CPACK_QUADRATIC_CHANGELOG ${PROJECT_BINARY_DIR}/debian-changelog)
set(CPACK_QUADRATIC_COPYRIGHT ${PROJECT_BINARY_DIR}/debian-copyright)
file(WRITE ${CPACK_QUADRATIC_CHANGELOG}
"quadratic (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  Tue, 22 Dec 2026 00:00:00 +0000
")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license "${license}")
file(WRITE ${CPACK_QUADRATIC_COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quadratic

Files: *
Copyright: 2026 the quadratic developers
License: Expat

License: Expat
 ${license}")
include(CPack)
