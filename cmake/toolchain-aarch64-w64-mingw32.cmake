# Cross-compiles for ARM64 Windows (aarch64-w64-mingw32). No GCC targets it: clang and lld over a
# sysroot named by CORVANE_MINGW_SYSROOT (a CMake or environment variable), which holds the
# mingw-w64 headers and C run time, compiler-rt's builtins and libc++ for the target, as the
# Corvane sources' tools/mingw-sysroot.sh builds it from Debian's source packages.
set(CORVANE_TOOLCHAIN_PROCESSOR aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-toolchain.cmake")
