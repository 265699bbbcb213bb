# Cross build for 32-bit x86 Linux with Debian's cross compiler: a 32-bit word, and an x87 unit
# whose results the software arithmetic must match bit for bit (the differential tests run against
# it).  An x86-64 build machine runs the programs on its own CPU through the target's dynamic loader
# from the cross sysroot, with the sysroot's libraries: no emulator.  (qemu-i386 7.2 hangs in the
# first pthread_create of a program linked with Debian's i686 C library, and its x87 neither sets
# the denormal flag nor keeps loaded doubles exact.)  Another build machine uses qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(quadratic_triple i686-linux-gnu)
set(quadratic_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(quadratic_loader ${quadratic_sysroot}/lib/ld-linux.so.2)
  set(QUADRATIC_RUNNER_TOOL ${quadratic_loader})
  # The programs run on the build machine's own x87 and SSE units: the tests that the program does
  # no host floating point apply to them too (tests/host_float).
  set(QUADRATIC_TARGET_LOADER ${quadratic_loader} --library-path ${quadratic_sysroot}/lib)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-or-skip ${quadratic_loader} --
      ${QUADRATIC_TARGET_LOADER})
endif()
