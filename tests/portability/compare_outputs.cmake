# cmake -DHOST=<program> -DTARGET=<program> -DEMULATOR=<a|b|c> -DOUTPUT_DIR=<dir> -P compare_outputs.cmake
# Runs the build machine's and the target's builds of one program and fails unless both succeed
# and print the same bytes.  Line ends are compared as line feeds: a Windows build's text-mode
# standard output adds carriage returns that are not the program's own.
string(REPLACE "|" ";" emulator "${EMULATOR}")

execute_process(COMMAND ${HOST} OUTPUT_VARIABLE host_output RESULT_VARIABLE host_result)
execute_process(COMMAND ${emulator} ${TARGET} OUTPUT_VARIABLE target_output
                RESULT_VARIABLE target_result)
if(NOT host_result EQUAL 0 OR NOT target_result EQUAL 0)
  message(FATAL_ERROR "exit status: build machine ${host_result}, target ${target_result}")
endif()
string(REPLACE "\r\n" "\n" target_output "${target_output}")
string(REPLACE "\r\n" "\n" host_output "${host_output}")
string(LENGTH "${host_output}" host_length)
if(host_length EQUAL 0)
  message(FATAL_ERROR "the build machine's program printed nothing")
endif()

if(host_output STREQUAL target_output)
  string(REGEX MATCHALL "\n" lines "${host_output}")
  list(LENGTH lines line_count)
  message(STATUS "${line_count} lines, ${host_length} bytes, the same on both")
  return()
endif()

file(WRITE ${OUTPUT_DIR}/host.out "${host_output}")
file(WRITE ${OUTPUT_DIR}/target.out "${target_output}")
find_program(diff_program diff)
find_program(head_program head)
if(diff_program AND head_program)
  execute_process(COMMAND ${diff_program} ${OUTPUT_DIR}/host.out ${OUTPUT_DIR}/target.out
                  COMMAND ${head_program} -n 40)
endif()
message(FATAL_ERROR "the outputs differ: ${OUTPUT_DIR}/host.out (<) and target.out (>)")
