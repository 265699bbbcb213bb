# Cross build for 64-bit RISC-V Linux with Debian's cross compiler; the tests run under qemu-user.
# Unsigned char, and a CPU whose shifts and conversions follow none of x86's habits.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(quadratic_triple riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
