# Builds the project for ARM64 Windows with clang and lld (aarch64-w64-mingw32). No Debian
# package targets it: the sysroot (mingw-w64 headers and C run time, compiler-rt's builtins and
# the static libc++, libc++abi and libunwind, all built for Control Flow Guard) is made once per
# machine from Debian's source packages by tools/mingw-sysroot.sh, which this file runs when
# CORVANE_MINGW_SYSROOT does not name one. Its C run time carries the image's load configuration.
#
# As in cmake/clang-toolchain.cmake, the compilers are the two scripts of clang-drivers.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_corvane_triple aarch64-w64-mingw32)

if(NOT CORVANE_MINGW_SYSROOT AND DEFINED ENV{CORVANE_MINGW_SYSROOT})
    set(CORVANE_MINGW_SYSROOT "$ENV{CORVANE_MINGW_SYSROOT}")
endif()
if(NOT CORVANE_MINGW_SYSROOT)
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tools/mingw-sysroot.sh" aarch64
                    OUTPUT_VARIABLE CORVANE_MINGW_SYSROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _corvane_status)
    if(NOT _corvane_status EQUAL 0)
        message(FATAL_ERROR "tools/mingw-sysroot.sh aarch64 failed (${_corvane_status})")
    endif()
endif()
if(NOT EXISTS "${CORVANE_MINGW_SYSROOT}/.complete")
    message(FATAL_ERROR "no finished ${_corvane_triple} sysroot at '${CORVANE_MINGW_SYSROOT}'")
endif()
set(CORVANE_MINGW_SYSROOT "${CORVANE_MINGW_SYSROOT}" CACHE PATH "The ${_corvane_triple} sysroot" FORCE)

# clang's own headers and the builtins of this target are in the sysroot's resource folder.
set(_corvane_flags "--sysroot=${CORVANE_MINGW_SYSROOT}" "-resource-dir=${CORVANE_MINGW_SYSROOT}/lib/clang-resource"
                   -fuse-ld=lld -rtlib=compiler-rt -unwindlib=libunwind)

include("${CMAKE_CURRENT_LIST_DIR}/clang-drivers.cmake")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_MINGW_SYSROOT)
set(_corvane_cxx_flags -stdlib=libc++ ${_corvane_flags})
corvane_clang_compilers(_corvane_flags _corvane_cxx_flags)
unset(_corvane_cxx_flags)
set(_CMAKE_LINKER_PUSHPOP_STATE_SUPPORTED FALSE CACHE INTERNAL "lld's MinGW mode has no --push-state")
# Debian's mingw-w64 binutils know no ARM64 PE (binutils-multiarch 2.40 does, but lists one
# import per library): LLVM's resource compiler and binary tools instead.
set(CMAKE_RC_COMPILER llvm-windres-19)
set(CMAKE_RC_FLAGS_INIT "--target=${_corvane_triple} -I${CORVANE_MINGW_SYSROOT}/include")
set(CMAKE_OBJDUMP llvm-objdump-19)
set(CMAKE_OBJCOPY llvm-objcopy-19)
set(CMAKE_FIND_ROOT_PATH "${CORVANE_MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CORVANE_ARCH arm64)
set(CORVANE_WIDL_MODE --win64)
unset(_corvane_triple)
unset(_corvane_flags)
unset(_corvane_status)
