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

# The packages made here say what the Debian source package (debian/) says: its maintainer, its
# description, its changelog and its copyright file, and the version, which must be this project's.
set(debian ${PROJECT_SOURCE_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${debian}/control ${debian}/changelog ${debian}/copyright)
file(READ ${debian}/control control)
string(REGEX MATCH "\nMaintainer: ([^\n]+)" found "${control}")
set(maintainer "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nDescription: ([^\n]+)\n(( [^\n]*\n)+)" found "${control}")
set(summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) " "\\1" description "${CMAKE_MATCH_2}")
string(STRIP "${description}" description)
file(STRINGS ${debian}/changelog changelog)
list(GET changelog 0 heading)
if(NOT heading MATCHES "^quadratic \\(([^)]+)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog begins with \"${heading}\": not version ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME quadratic)
set(CPACK_PACKAGE_VENDOR "the quadratic developers")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${summary}")
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Packages independent of who built them, where and when (cmake/normalize-archive.py).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/normalize-archives.cmake)
set(CPACK_QUADRATIC_SOURCE_DIR ${PROJECT_SOURCE_DIR})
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
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
# Directories of mode 0755; the Debian layout: the man page and the changelog gzipped, the licence
# as the copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-layout.cmake)
set(CPACK_QUADRATIC_STRIP "${CMAKE_STRIP}")
set(CPACK_QUADRATIC_CHANGELOG ${debian}/changelog)
set(CPACK_QUADRATIC_COPYRIGHT ${debian}/copyright)
# The RPM: the same files, the man page gzipped, the licence marked as such, the dependencies
# computed by rpmbuild from the program, the changelog converted from the Debian one.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
# RPM's convention: a capitalized summary without the package's name.
set(CPACK_RPM_PACKAGE_SUMMARY "Solves a*x^2 + b*x + c = 0 and waits for a key")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
# The build time is SOURCE_DATE_EPOCH (where set, as are the files' times) and the build host a
# fixed name, so that two builds give the same RPM.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${maintainer}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
# The package owns its own folder, not the system's man folders.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
set(CPACK_RPM_USER_FILELIST
    "%doc /usr/${CMAKE_INSTALL_DOCDIR}/README.md"
    "%license /usr/${CMAKE_INSTALL_DOCDIR}/LICENSE")
set(rpm_changelog "")
foreach(line IN LISTS changelog)
  if(line MATCHES "^quadratic \\(([^)]+)\\) ")
    set(entry_version "${CMAKE_MATCH_1}")
    set(entry "")
  elseif(line MATCHES "^  \\* (.*)")
    string(APPEND entry "- ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    (.*)")
    string(APPEND entry "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day "${CMAKE_MATCH_3}")
    if(day LESS 10)
      set(day "0${day}")
    endif()
    string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${day} ${CMAKE_MATCH_5} "
           "${CMAKE_MATCH_1} - ${entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n${entry}\n")
  endif()
endforeach()
string(STRIP "${rpm_changelog}" rpm_changelog)
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${rpm_changelog}\n")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
include(CPack)
