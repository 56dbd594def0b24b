# corvane_release_binary(TARGET): the image properties a shipped binary carries, stated here
# rather than left to the linker's defaults: ASLR with relocations kept (--dynamicbase),
# high-entropy ASLR on x64 and ARM64, DEP (--nxcompat), and on x86 no SEH (--no-seh: the images register
# no handler; README.md says how that was checked), and on x64 CET shadow-stack compatibility
# (lld's -cetcompat). tests/server/windows_version_test.sh reads them back from the headers.
# The link runs with SOURCE_DATE_EPOCH set, which the linker writes as the PE time stamp, and
# again when that time changes.
function(corvane_release_binary target)
    target_link_options(${target} PRIVATE "LINKER:--dynamicbase,--nxcompat")
    if(CORVANE_ARCH STREQUAL "x64")
        target_link_options(${target} PRIVATE "LINKER:--high-entropy-va")
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_link_options(${target} PRIVATE "LINKER:--Xlink=-cetcompat")
        endif()
    elseif(CORVANE_ARCH STREQUAL "arm64")
        # ARM64 unwinds from the image's tables (.pdata): there is no SEH flag, and no CET.
        target_link_options(${target} PRIVATE "LINKER:--high-entropy-va")
    elseif(CORVANE_ARCH STREQUAL "x86")
        target_link_options(${target} PRIVATE "LINKER:--no-seh")
    else()
        message(FATAL_ERROR "corvane_release_binary: no image flags for '${CORVANE_ARCH}'")
    endif()
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
                 "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CORVANE_SOURCE_DATE_EPOCH}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CORVANE_SOURCE_DATE_EPOCH_FILE}")
endfunction()
