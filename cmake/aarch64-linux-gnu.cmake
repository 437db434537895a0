# Cross-builds for Linux on arm64 (aarch64: a Raspberry Pi 3 or later with a
# 64-bit system, and other arm64 boards) with Debian's cross compilers and the
# arm64 libraries installed beside the host's (scripts/setup-arm64.sh).
# qemu-user runs the results here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The libraries and their headers from the arm64 packages, the tools (moc,
# uic, rcc: qt6-base-dev-tools is the host's) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads only the arm64 .pc files (Debian 12 has no arm64 wrapper
# that leaves the host's alone).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest starts every test program through qemu-user.
find_program(QUANDOR_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUANDOR_QEMU_AARCH64})
