# Test programs run under Wine, in a private prefix inside the build tree (never ~/.wine), with
# no display. The prefix is created once by the first build that needs it.
find_program(CORVANE_WINE wine REQUIRED)
find_program(CORVANE_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
find_program(CORVANE_WINESERVER wineserver PATHS /usr/lib/wine REQUIRED)
set(CORVANE_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-run.in" "${CORVANE_WINE_RUN}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVANE_WINE_RUN}")

set(corvane_prefix_stamp "${CORVANE_WINEPREFIX}/.corvane-prefix")
add_custom_command(
    OUTPUT "${corvane_prefix_stamp}"
    COMMAND "${CORVANE_WINE_RUN}" --boot
    COMMENT "wineboot: private prefix ${CORVANE_WINEPREFIX}"
    VERBATIM)
add_custom_target(corvane_wineprefix ALL DEPENDS "${corvane_prefix_stamp}")
