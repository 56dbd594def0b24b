# corvane_delay_load(TARGET DLL...): TARGET loads each DLL (ole32.dll, ...) at its first call into
# it rather than at its start: lld's --delayload, with a short-form import library of the DLL
# made from mingw-w64's (delay_import_library.sh) and linked ahead of it. The program's own code
# decides where the library comes from (the delay-load helper's hooks).
find_program(CORVANE_LLVM_NM NAMES llvm-nm-19 llvm-nm REQUIRED)
find_program(CORVANE_LLVM_DLLTOOL NAMES llvm-dlltool-19 llvm-dlltool REQUIRED)

function(corvane_delay_load target)
    set(machine i386:x86-64)
    if(CORVANE_ARCH STREQUAL "x86")
        set(machine i386)
    endif()
    foreach(dll IN LISTS ARGN)
        string(REGEX REPLACE "\\.dll$" "" name "${dll}")
        find_library(corvane_mingw_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/delay/lib${name}.a")
        add_custom_command(
            OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/delay"
            COMMAND sh "${CMAKE_SOURCE_DIR}/cmake/delay_import_library.sh" "${CORVANE_LLVM_NM}"
                    "${CORVANE_LLVM_DLLTOOL}" "${machine}" "${corvane_mingw_${name}}" "${dll}" "${output}"
            DEPENDS "${CMAKE_SOURCE_DIR}/cmake/delay_import_library.sh" "${corvane_mingw_${name}}"
            COMMENT "Delay-load import library: ${dll} (${CORVANE_ARCH})"
            VERBATIM)
        add_custom_target(${target}_delay_${name} DEPENDS "${output}")
        add_dependencies(${target} ${target}_delay_${name})
        # Among the options, ahead of every library, so that lld takes the functions from this one.
        target_link_options(${target} PRIVATE "${output}" "LINKER:--delayload=${dll}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${output}")
    endforeach()
endfunction()
