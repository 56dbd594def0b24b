# Builds, from automation/corvane.idl, the C++ header, the GUID definitions and the type
# library for this architecture.
find_program(CORVANE_WIDL NAMES widl PATHS /usr/lib/wine /usr/bin REQUIRED)
set(CORVANE_WIDL_INCLUDE /usr/include/wine/wine/windows)
set(CORVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${CORVANE_GENERATED_DIR}")

set(corvane_idl "${CMAKE_SOURCE_DIR}/automation/corvane.idl")
set(CORVANE_HEADER "${CORVANE_GENERATED_DIR}/corvane.h")
set(CORVANE_GUIDS "${CORVANE_GENERATED_DIR}/corvane_i.c")
set(CORVANE_TLB "${CORVANE_GENERATED_DIR}/Corvane.tlb")

set(corvane_widl_flags ${CORVANE_WIDL_MODE} -I${CORVANE_WIDL_INCLUDE})
if(CORVANE_WIDL_MODE STREQUAL "--win32")
    # widl finds its own stdole2.tlb only for 64-bit libraries.
    list(APPEND corvane_widl_flags -L/usr/lib/i386-linux-gnu/wine/i386-windows)
endif()

# widl runs in the source folder and is given the IDL's relative path, which the header and the
# GUID file name in their first line: the build folder stays out of what the SDK ships. widl runs
# with the clock stopped at the build's time, which the type library records
# (type_library_time.sh).
add_custom_command(
    OUTPUT "${CORVANE_HEADER}" "${CORVANE_GUIDS}" "${CORVANE_TLB}"
    COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/type_library_time.sh" "${CORVANE_TLB}" "${CORVANE_SOURCE_DATE_EPOCH}"
            "${CORVANE_WIDL}" ${corvane_widl_flags} -h -H "${CORVANE_HEADER}" -u -U "${CORVANE_GUIDS}"
            -t -T "${CORVANE_TLB}" automation/corvane.idl
    DEPENDS "${corvane_idl}" "${CORVANE_SOURCE_DATE_EPOCH_FILE}" "${CMAKE_CURRENT_LIST_DIR}/type_library_time.sh"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "widl: corvane.idl (${CORVANE_ARCH})"
    VERBATIM)
add_custom_target(corvane_idl DEPENDS "${CORVANE_HEADER}" "${CORVANE_GUIDS}" "${CORVANE_TLB}")

# The generated header and GUID definitions, for every layer that names the interface.
add_library(corvane_interface STATIC "${CORVANE_GUIDS}")
target_include_directories(corvane_interface PUBLIC "${CORVANE_GENERATED_DIR}")
target_link_libraries(corvane_interface PUBLIC uuid)
add_dependencies(corvane_interface corvane_idl)
