# Cross build for 64-bit IBM Z (s390x) Linux with Debian's cross compiler; the tests run under
# qemu-user.  A big-endian CPU without an x87 unit: the software arithmetic must give the same bits
# as on x86.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(QUADRATIC_S390X_SYSROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${QUADRATIC_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L gives the emulator the target's dynamic loader and C++ run-time library.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${QUADRATIC_S390X_SYSROOT})
