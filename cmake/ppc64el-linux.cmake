# Cross build for 64-bit POWER Linux, little-endian, with Debian's cross compiler; the tests run
# under qemu-user.  Unsigned char, and a long double that is two doubles, not x87's format.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(quadratic_triple powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
