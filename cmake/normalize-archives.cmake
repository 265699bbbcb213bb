# Run by CPack after it made a tarball, a zip or a .deb: cmake/normalize-archive.py rewrites each so
# that two builds of the same sources give the same bytes (sorted members, owner root, fixed modes
# and SOURCE_DATE_EPOCH as every time).  Without Python the archive stays as CPack made it.
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP|DEB)$")
  return()
endif()
find_program(QUADRATIC_PYTHON NAMES python3)
if(NOT QUADRATIC_PYTHON)
  message(WARNING "python3 is missing: ${CPACK_PACKAGE_FILES} keep the builder's user, order and times")
  return()
endif()
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${QUADRATIC_PYTHON} ${CPACK_QUADRATIC_SOURCE_DIR}/cmake/normalize-archive.py
                          ${archive} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "normalizing ${archive}: ${failed}")
  endif()
endforeach()
