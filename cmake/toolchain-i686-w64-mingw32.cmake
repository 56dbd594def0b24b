# Cross-compiles for x86 Windows with mingw-w64 (i686-w64-mingw32).
set(CORVANE_TOOLCHAIN_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-toolchain.cmake")
