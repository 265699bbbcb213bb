# Cross build for 32-bit ARM Linux (ARMv7, hard-float ABI) with Debian's cross compiler; the tests
# run under qemu-user.  A 32-bit word, unsigned char and ARM's own unwinding tables.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(quadratic_triple arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
