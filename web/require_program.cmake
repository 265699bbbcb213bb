# quadratic_require_program(<variable> <program> <Debian package>): finds the program, or stops the
# configuration naming the package that brings it.
function(quadratic_require_program variable program package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "${program} not found: install the Debian package ${package}")
  endif()
endfunction()
