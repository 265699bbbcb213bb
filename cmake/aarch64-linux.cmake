# Cross build for 64-bit ARM Linux with Debian's cross compiler; the tests run under qemu-user.
# A CPU without an x87 unit: the software arithmetic must give the same bits as on x86.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quadratic_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
