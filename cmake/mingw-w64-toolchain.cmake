# The cross toolchain shared by both architectures' toolchain files, which set
# CORVANE_TOOLCHAIN_PROCESSOR (i686 or x86_64) and include this file. The -posix thread-model
# compilers give GoogleTest the std::mutex it needs; the DLL uses the same runtime model.
# The SDK ships these files, for the programs that its users build; the project itself is built
# with clang and lld (clang-toolchain.cmake), which have Control Flow Guard.
set(_corvane_triple "${CORVANE_TOOLCHAIN_PROCESSOR}-w64-mingw32")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR "${CORVANE_TOOLCHAIN_PROCESSOR}")
set(CMAKE_C_COMPILER "${_corvane_triple}-gcc-posix")
set(CMAKE_CXX_COMPILER "${_corvane_triple}-g++-posix")
set(CMAKE_RC_COMPILER "${_corvane_triple}-windres")
set(CMAKE_FIND_ROOT_PATH "/usr/${_corvane_triple}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(CORVANE_TOOLCHAIN_PROCESSOR STREQUAL "x86_64")
    set(CORVANE_ARCH x64)
    set(CORVANE_WIDL_MODE --win64)
elseif(CORVANE_TOOLCHAIN_PROCESSOR STREQUAL "i686")
    set(CORVANE_ARCH x86)
    set(CORVANE_WIDL_MODE --win32)
elseif(CORVANE_TOOLCHAIN_PROCESSOR STREQUAL "aarch64")
    set(CORVANE_ARCH arm64)
    set(CORVANE_WIDL_MODE --win64)
else()
    message(FATAL_ERROR "no Corvane architecture for processor '${CORVANE_TOOLCHAIN_PROCESSOR}'")
endif()
unset(_corvane_triple)
