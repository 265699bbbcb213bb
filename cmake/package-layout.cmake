# Run by CPack on the staged install tree before it makes a package.  Every package gets
# directories of mode 0755, whatever umask the builder has (CPack creates them with it and packs
# their modes); a .deb and an RPM get the man page gzipped without a time stamp (rpmbuild's own
# compression step does not run under every /bin/sh); a .deb gets the Debian layout: the changelog
# gzipped, the licence as the copyright file.
file(GLOB_RECURSE directories LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(directory ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${directories})
  if(IS_DIRECTORY ${directory})
    file(CHMOD ${directory} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
# strip writes the time of day into the PE header of a program it rewrites (unless
# SOURCE_DATE_EPOCH is set), where the link was told to write none: the staged Windows programs are
# stripped once more with the time 0, the link's own.
if(CPACK_SYSTEM_NAME STREQUAL "win32" AND CPACK_QUADRATIC_STRIP)
  file(GLOB_RECURSE programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe)
  unset(epoch)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} 0)
  foreach(program ${programs})
    execute_process(COMMAND ${CPACK_QUADRATIC_STRIP} ${program} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${program}: ${failed}")
    endif()
  endforeach()
  if(DEFINED epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endif()
if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

function(gzip_to source target)
  file(REMOVE ${target})
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
  file(CHMOD ${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

gzip_to(${root}/share/man/man1/quadratic.1 ${root}/share/man/man1/quadratic.1.gz)
file(REMOVE ${root}/share/man/man1/quadratic.1)
if(CPACK_GENERATOR STREQUAL "RPM")
  # An RPM records each file's time, which rpmbuild only lowers to SOURCE_DATE_EPOCH: a file
  # installed from an older source would keep its own.  Every staged file gets that time.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
    execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${staged} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "touch: ${failed}")
    endif()
  endif()
  return()
endif()
gzip_to(${CPACK_QUADRATIC_CHANGELOG} ${doc}/changelog.gz)
file(COPY_FILE ${CPACK_QUADRATIC_COPYRIGHT} ${doc}/copyright)
file(CHMOD ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE ${doc}/LICENSE)
