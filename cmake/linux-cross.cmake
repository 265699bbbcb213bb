# The common part of a cross build for Linux with Debian's cross compiler for the target triple
# `quadratic_triple` (aarch64-linux-gnu, s390x-linux-gnu, ...), set by the toolchain file that
# includes this one; the tests run under qemu-user, `quadratic_qemu` (qemu-${CMAKE_SYSTEM_PROCESSOR}
# unless the toolchain file names another).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${quadratic_triple}-gcc)
set(CMAKE_CXX_COMPILER ${quadratic_triple}-g++)

set(quadratic_sysroot /usr/${quadratic_triple})
set(CMAKE_FIND_ROOT_PATH ${quadratic_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L gives the emulator the target's dynamic loader and C++ run-time library.  Without qemu a test
# is skipped (exit 77), not failed.
if(NOT quadratic_qemu)
  set(quadratic_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(QUADRATIC_RUNNER_TOOL ${quadratic_qemu})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-or-skip ${QUADRATIC_RUNNER_TOOL} --
    ${quadratic_qemu} -L ${quadratic_sysroot})
