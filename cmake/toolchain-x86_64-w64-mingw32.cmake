# Cross-compiles for x64 Windows with mingw-w64 (x86_64-w64-mingw32).
set(CORVANE_TOOLCHAIN_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-toolchain.cmake")
