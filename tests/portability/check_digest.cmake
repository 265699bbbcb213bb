# cmake -DPROGRAM=<program> -DDIGEST_FILE=<file> -P check_digest.cmake
# Runs the fingerprint and fails unless it succeeds and its output has the recorded SHA-256: the
# results that the cross builds were compared against.  A deliberate change of the sample (or of
# a result) records the new digest:
#   build/<dir>/tests/portability/quadratic_fingerprint | sha256sum | cut -d' ' -f1 > tests/portability/fingerprint.sha256
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "exit status ${result}")
endif()
file(READ ${DIGEST_FILE} expected)
string(STRIP "${expected}" expected)
string(SHA256 actual "${output}")
if(NOT actual STREQUAL expected)
  get_filename_component(out_dir ${PROGRAM} DIRECTORY)
  file(WRITE ${out_dir}/fingerprint.out "${output}")
  message(FATAL_ERROR "the fingerprint changed: SHA-256 ${actual}, recorded ${expected}; "
                      "the output is in ${out_dir}/fingerprint.out")
endif()
string(REGEX MATCHALL "\n" lines "${output}")
list(LENGTH lines line_count)
message(STATUS "${line_count} lines, SHA-256 as recorded")
