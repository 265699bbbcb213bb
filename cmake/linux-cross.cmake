# The common part of a cross build for Linux with Debian's cross compiler for the target triple
# `quadratic_triple` (aarch64-linux-gnu, s390x-linux-gnu), set by the toolchain file that includes
# this one; the tests run under qemu-user for CMAKE_SYSTEM_PROCESSOR.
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
set(QUADRATIC_RUNNER_TOOL qemu-${CMAKE_SYSTEM_PROCESSOR})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-or-skip ${QUADRATIC_RUNNER_TOOL} --
    qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${quadratic_sysroot})
