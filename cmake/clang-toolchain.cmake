# The toolchain the project itself is built with, shared by both architectures' clang toolchain
# files, which set CORVANE_TOOLCHAIN_PROCESSOR (i686 or x86_64) and include this file: clang and
# lld 19, which have Control Flow Guard (GNU ld has none), over Debian's mingw-w64 headers, C run
# time and the POSIX thread model's libstdc++, the run time the SDK's GNU toolchain files
# (mingw-w64-toolchain.cmake) link too. The top CMakeLists.txt turns the guard on.
#
# The compilers are two small scripts in the build tree, <triple>-clang and <triple>-clang++,
# that call clang-19 and clang++-19 with the target and the flags below, so that a test which
# runs the compiler itself gets the same one as the build.
set(_corvane_triple "${CORVANE_TOOLCHAIN_PROCESSOR}-w64-mingw32")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR "${CORVANE_TOOLCHAIN_PROCESSOR}")

# Debian installs libstdc++ twice, in /usr/lib/gcc/<triple>/<version>-posix and -win32, and
# clang's driver takes the -win32 one, which has no std::mutex or std::thread (GoogleTest needs
# them). The -posix headers and libraries are named ahead of the driver's; crtbegin.o and
# crtend.o, still the driver's -win32 ones, differ from the -posix ones in their ident string only.
file(GLOB _corvane_gcc_dir LIST_DIRECTORIES true "/usr/lib/gcc/${_corvane_triple}/*-posix")
list(LENGTH _corvane_gcc_dir _corvane_count)
if(NOT _corvane_count EQUAL 1)
    message(FATAL_ERROR "expected one /usr/lib/gcc/${_corvane_triple}/*-posix (g++-mingw-w64), found '${_corvane_gcc_dir}'")
endif()
set(_corvane_cxx "${_corvane_gcc_dir}/include/c++")
# libstdc++ and libgcc_eh of the POSIX thread model need winpthreads, which gcc's driver adds by
# itself and clang's does not; lld takes a library wherever it stands on the line.
set(_corvane_link_flags -fuse-ld=lld "-L${_corvane_gcc_dir}" -lpthread)
# libstdc++ marks what C++17 deprecates only where __DEPRECATED is defined, and clang reports
# those marks from within libstdc++'s own templates (std::stable_sort's temporary buffer), which
# gcc leaves alone.
set(_corvane_cxx_flags -nostdinc++ "-isystem ${_corvane_cxx}" "-isystem ${_corvane_cxx}/${_corvane_triple}"
                       "-isystem ${_corvane_cxx}/backward" -U__DEPRECATED)

include("${CMAKE_CURRENT_LIST_DIR}/clang-drivers.cmake")
set(_corvane_cxx_link_flags ${_corvane_cxx_flags} ${_corvane_link_flags})
corvane_clang_compilers(_corvane_link_flags _corvane_cxx_link_flags)
unset(_corvane_cxx_link_flags)
# The resources and the binary tools whose output the tests and the packaging read stay GNU's.
set(CMAKE_RC_COMPILER "${_corvane_triple}-windres")
set(CMAKE_OBJDUMP "${_corvane_triple}-objdump")
set(CMAKE_OBJCOPY "${_corvane_triple}-objcopy")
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
unset(_corvane_gcc_dir)
unset(_corvane_count)
unset(_corvane_cxx)
unset(_corvane_link_flags)
unset(_corvane_cxx_flags)
