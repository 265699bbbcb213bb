# Cross build for 64-bit IBM Z (s390x) Linux with Debian's cross compiler; the tests run under
# qemu-user.  A big-endian CPU without an x87 unit: the software arithmetic must give the same bits
# as on x86.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(quadratic_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
