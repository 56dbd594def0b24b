# Test programs run under Wine, in a private prefix inside the build tree (never ~/.wine), with
# no display. The prefix is created once by the first build that needs it.
if(CORVANE_ARCH STREQUAL "arm64")
    # x86-64 Wine cannot start an ARM64 program: Wine for ARM64 runs in a Debian arm64 root under
    # qemu-user (tools/test-arm64.sh), reached through one script per program. Its only loader
    # is the 64-bit one, so both names lead to it.
    foreach(program wine64 wineserver)
        set(CORVANE_ROOT_PROGRAM "/usr/lib/wine/${program}")
        configure_file("${CMAKE_SOURCE_DIR}/cmake/arm64-root-run.in" "${CMAKE_BINARY_DIR}/arm64-root/${program}" @ONLY
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
    endforeach()
    set(CORVANE_WINE "${CMAKE_BINARY_DIR}/arm64-root/wine64")
    set(CORVANE_WINE64 "${CMAKE_BINARY_DIR}/arm64-root/wine64")
    set(CORVANE_WINESERVER "${CMAKE_BINARY_DIR}/arm64-root/wineserver")
else()
    find_program(CORVANE_WINE wine REQUIRED)
    find_program(CORVANE_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
    find_program(CORVANE_WINESERVER wineserver PATHS /usr/lib/wine REQUIRED)
endif()
set(CORVANE_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-run.in" "${CORVANE_WINE_RUN}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVANE_WINE_RUN}")

set(corvane_prefix_stamp "${CORVANE_WINEPREFIX}/.corvane-prefix")
if(CORVANE_ARCH STREQUAL "arm64")
    # The build needs no ARM64 root: tools/test-arm64.sh boots the prefix there before the tests.
    add_custom_target(corvane_wineprefix)
else()
    add_custom_command(
        OUTPUT "${corvane_prefix_stamp}"
        COMMAND "${CORVANE_WINE_RUN}" --boot
        COMMENT "wineboot: private prefix ${CORVANE_WINEPREFIX}"
        VERBATIM)
    add_custom_target(corvane_wineprefix ALL DEPENDS "${corvane_prefix_stamp}")
endif()
