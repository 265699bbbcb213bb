# The WASI system for CMake: executables are WebAssembly modules.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
