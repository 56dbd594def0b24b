# Builds the project for x64 Windows with clang and lld (x86_64-w64-mingw32).
set(CORVANE_TOOLCHAIN_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/clang-toolchain.cmake")
