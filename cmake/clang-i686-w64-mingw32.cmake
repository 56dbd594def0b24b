# Builds the project for x86 Windows with clang and lld (i686-w64-mingw32).
set(CORVANE_TOOLCHAIN_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/clang-toolchain.cmake")
