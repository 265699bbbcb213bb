# WebAssembly for the web page: Clang's wasm32-wasi target with the WASI C library and libc++
# (Debian: clang lld wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
# libclang-rt-14-dev-wasm32), and Binaryen's wasm-opt for the pass that lets reads wait.
# cmake/Platform/WASI.cmake describes the system.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# 128-bit SIMD, which every engine the page is tested in runs: the console's scan of long runs of
# bytes uses it.
set(CMAKE_CXX_FLAGS_INIT "-msimd128")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A missing piece stops the configuration with the package that brings it.
get_property(quadratic_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT quadratic_in_try_compile)
  foreach(need "clang++;clang" "wasm-ld;lld")
    list(GET need 0 tool)
    list(GET need 1 package)
    find_program(quadratic_tool_${tool} ${tool})
    if(NOT quadratic_tool_${tool})
      message(FATAL_ERROR "${tool} not found: install the Debian package ${package}")
    endif()
  endforeach()
  # Clang prints the full path of a library it finds for the target, the bare name otherwise.
  foreach(need "libc.a;wasi-libc" "libc++.a;libc++-14-dev-wasm32" "libc++abi.a;libc++abi-14-dev-wasm32"
               "libclang_rt.builtins-wasm32.a;libclang-rt-14-dev-wasm32")
    list(GET need 0 library)
    list(GET need 1 package)
    if(library MATCHES "^libclang_rt")
      set(query -rtlib=compiler-rt -print-libgcc-file-name)
    else()
      set(query -print-file-name=${library})
    endif()
    execute_process(COMMAND ${quadratic_tool_clang++} --target=wasm32-wasi ${query}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
      message(FATAL_ERROR "${library} for wasm32-wasi not found: install the Debian package ${package}")
    endif()
  endforeach()
endif()
