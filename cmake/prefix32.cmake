# Test programs of the x86 tree run in build/x86/wineprefix, a 64-bit prefix, as 32-bit programs
# on 64-bit Windows do. A 32-bit Windows is a 32-bit prefix: build/x86/wineprefix32, created
# with WINEARCH=win32 by the first test that runs in it, with a launcher of its own
# (build/x86/wine-run32, the same script as wine-run).
#
# corvane_add_prefix32_test(NAME PROGRAM FILTER)
# registers x86.Prefix32.NAME: the gtest program target PROGRAM, only the tests that the gtest
# filter FILTER picks, in the 32-bit prefix, with its own wineserver started before and stopped
# after. It passes only when the prefix is a 32-bit one, the filter picks at least one test and
# every test it picks passes. In a tree of another architecture it registers nothing. The tests
# in the prefix take turns (one wineserver, stopped by each).
set(CORVANE_WINEPREFIX32 "${CMAKE_BINARY_DIR}/wineprefix32")
set(CORVANE_WINE_RUN32 "${CMAKE_BINARY_DIR}/wine-run32")

function(corvane_configure_wine_run32)
    set(CORVANE_WINEPREFIX "${CORVANE_WINEPREFIX32}")
    set(CORVANE_WINEARCH win32)
    configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.in" "${CORVANE_WINE_RUN32}" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
endfunction()
if(CORVANE_ARCH STREQUAL "x86")
    corvane_configure_wine_run32()
endif()

function(corvane_add_prefix32_test name program filter)
    if(NOT CORVANE_ARCH STREQUAL "x86")
        return()
    endif()
    set(test x86.Prefix32.${name})
    add_test(NAME ${test}
             COMMAND sh "${PROJECT_SOURCE_DIR}/tests/support/prefix32_test.sh" "${CORVANE_WINE_RUN32}"
                     "$<TARGET_FILE:${program}>" "${filter}")
    set_tests_properties(${test} PROPERTIES LABELS x86 TIMEOUT 600 RESOURCE_LOCK corvane_wineprefix32)
endfunction()
