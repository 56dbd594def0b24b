# The compilers of both clang toolchain files (clang-toolchain.cmake, clang-aarch64-w64-mingw32.cmake):
# two small scripts in the build tree, <triple>-clang and <triple>-clang++, that call clang-19 and
# clang++-19 with the target and the flags given, so that a test which runs the compiler itself
# gets the same one as the build; LLVM's archiver; and the programs' stack. The including file
# sets _corvane_triple. A try_compile reuses the build's scripts.
if(NOT DEFINED CORVANE_CLANG_DIR)
    set(CORVANE_CLANG_DIR "${CMAKE_BINARY_DIR}/toolchain")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_CLANG_DIR)

function(_corvane_write_driver name driver)
    set(CORVANE_DRIVER_NAME "${name}")
    set(CORVANE_DRIVER_TRIPLE "${_corvane_triple}")
    set(CORVANE_DRIVER "${driver}")
    string(JOIN " " CORVANE_DRIVER_FLAGS ${ARGN})
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clang-driver.in" "${CORVANE_CLANG_DIR}/${name}" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
endfunction()

# corvane_clang_compilers(C_FLAGS_VARIABLE CXX_FLAGS_VARIABLE): the two scripts, with the flags the
# two list variables hold, as the C, C++ and assembler compilers.
macro(corvane_clang_compilers _corvane_c_flags _corvane_cxx_flags)
    _corvane_write_driver("${_corvane_triple}-clang" clang-19 ${${_corvane_c_flags}})
    _corvane_write_driver("${_corvane_triple}-clang++" clang++-19 ${${_corvane_cxx_flags}})
    set(CMAKE_C_COMPILER "${CORVANE_CLANG_DIR}/${_corvane_triple}-clang")
    set(CMAKE_CXX_COMPILER "${CORVANE_CLANG_DIR}/${_corvane_triple}-clang++")
    set(CMAKE_ASM_COMPILER "${CMAKE_C_COMPILER}")
    # lld reserves 1 MB of stack for a program where GNU ld reserves 2 MB; the programs keep 2 MB
    # (the registrar's tests walk keys 60 deep with a 32 KB frame per key).
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--stack,2097152")
    set(CMAKE_AR llvm-ar-19)
    set(CMAKE_RANLIB llvm-ranlib-19)
endmacro()
