# Cross build for 64-bit MIPS Linux (n64 ABI, little-endian) with Debian's cross compiler; the
# tests run under qemu-user.  MIPS numbers its signals and terminal requests its own way.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(quadratic_triple mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
