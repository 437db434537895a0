# Cross-builds the programs and their tests for 64-bit Windows with Debian's
# mingw-w64 compilers; wine runs the results.
#
# The -posix compilers are named on purpose: the -win32 threading variant has
# no std::mutex or std::thread. scripts/setup-mingw.sh installs the compilers
# and wine, fills the prefix below with GoogleTest, hidapi and links to the
# CLI11 and nlohmann-json headers (a prefix of their own, so that /usr/include
# and its glibc headers never come before mingw's) and builds Qt for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

get_filename_component(QUANDOR_MINGW_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/mingw-prefix" ABSOLUTE)
get_filename_component(QUANDOR_MINGW_QT "${CMAKE_CURRENT_LIST_DIR}/../build/mingw-qt" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUANDOR_MINGW_PREFIX} ${QUANDOR_MINGW_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows (scripts/setup-mingw.sh builds it) runs the Linux Qt's moc,
# rcc and uic.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# ctest starts every test program through wine.
find_program(QUANDOR_WINE NAMES wine wine64 wine-stable REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUANDOR_WINE})
