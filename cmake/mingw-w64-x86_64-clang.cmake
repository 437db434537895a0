# Builds Qt for Windows (scripts/setup-mingw.sh) with clang in place of
# mingw-w64's g++: the same target, headers, linker and runtime as
# mingw-w64-x86_64.cmake, whose programs link against the Qt DLLs built here.
# clang compiles Qt in about 60 % of the time g++ takes.
#
# What keeps the two compilers' code compatible:
#   - clang uses g++'s own C++ library headers (libstdc++) and links its
#     runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll), so
#     the DLLs need exactly the runtime the g++-built programs need;
#   - -femulated-tls: g++ keeps thread_local variables in emulated TLS on
#     Windows, and clang would otherwise use the native TLS slots;
#   - both throw through SEH unwind tables and use the Itanium C++ ABI.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(QUANDOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QUANDOR_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${QUANDOR_MINGW_TRIPLE})

# Debian's clang does not find g++'s "12-posix" folder by itself.
execute_process(COMMAND ${QUANDOR_MINGW_TRIPLE}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE QUANDOR_MINGW_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(QUANDOR_MINGW_GCC_DIR "${QUANDOR_MINGW_LIBGCC}" DIRECTORY)
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls")
foreach(dir include/c++ include/c++/${QUANDOR_MINGW_TRIPLE} include/c++/backward)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${QUANDOR_MINGW_GCC_DIR}/${dir}")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${QUANDOR_MINGW_GCC_DIR}")
endforeach()
