# CORVANE_SOURCE_DATE_EPOCH: the time, in seconds since 1970 (UTC), that the build writes where
# an output records one (the PE time stamp, the type library, the packages). SOURCE_DATE_EPOCH
# when it is set; otherwise the time of the last commit; in a tree without git history the
# modification time of the top CMakeLists.txt (git archive gives every file the commit's time).
# Written to corvane-build.sh for the scripts, and to source_date_epoch.txt, which changes only
# with the value, for the outputs that depend on it.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(CORVANE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE CORVANE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE corvane_git_status ERROR_QUIET)
    if(NOT corvane_git_status EQUAL 0 OR CORVANE_SOURCE_DATE_EPOCH STREQUAL "")
        file(TIMESTAMP "${CMAKE_SOURCE_DIR}/CMakeLists.txt" CORVANE_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()
if(NOT CORVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${CORVANE_SOURCE_DATE_EPOCH}'")
endif()
set(CORVANE_SOURCE_DATE_EPOCH_FILE "${CMAKE_BINARY_DIR}/source_date_epoch.txt")
file(CONFIGURE OUTPUT "${CORVANE_SOURCE_DATE_EPOCH_FILE}" CONTENT "${CORVANE_SOURCE_DATE_EPOCH}\n")
