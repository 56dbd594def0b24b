# The class's identifiers, read once from the interface definition: CORVANE_CLSID, CORVANE_IID,
# CORVANE_LIBID (upper case, without braces), CORVANE_LIBRARY_VERSION and
# CORVANE_CLASS_DESCRIPTION. With the project version and the Wine programs that wine.cmake
# found, they are written to corvane-build.sh in the build tree, which the scripts source in
# place of reading the sources themselves. Included from the top CMakeLists.txt; with cmake -P
# (manifest.cmake) it only defines corvane_match_one.

# The one match of `pattern` in `text`, its first group in `out`; anything else stops the build.
function(corvane_match_one out pattern text what)
    string(REGEX MATCHALL "${pattern}" all "${text}")
    list(LENGTH all count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${what}: expected one, found ${count}")
    endif()
    string(REGEX MATCH "${pattern}" match "${text}")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
if(CMAKE_SCRIPT_MODE_FILE)
    return()
endif()

set(corvane_idl_file "${CMAKE_SOURCE_DIR}/automation/corvane.idl")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${corvane_idl_file}")
file(READ "${corvane_idl_file}" corvane_idl_text)
set(ws "[ \t\r\n]")
string(REPEAT "[0-9A-Fa-f]" 4 hex4)
set(guid "uuid\\((${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4})\\)")
corvane_match_one(attributes "\\[([^]]*)\\]${ws}*interface${ws}+IStavrel${ws}*:" "${corvane_idl_text}"
                  "interface IStavrel in ${corvane_idl_file}")
corvane_match_one(CORVANE_IID "${guid}" "${attributes}" "interface uuid")
corvane_match_one(attributes "\\[([^]]*)\\]${ws}*library${ws}" "${corvane_idl_text}" "library in ${corvane_idl_file}")
corvane_match_one(CORVANE_LIBID "${guid}" "${attributes}" "library uuid")
corvane_match_one(CORVANE_LIBRARY_VERSION "version\\(([0-9]+\\.[0-9]+)\\)" "${attributes}" "library version")
corvane_match_one(attributes "\\[([^]]*)\\]${ws}*coclass${ws}" "${corvane_idl_text}" "coclass in ${corvane_idl_file}")
corvane_match_one(CORVANE_CLSID "${guid}" "${attributes}" "coclass uuid")
corvane_match_one(CORVANE_CLASS_DESCRIPTION "helpstring\\(\"([^\"]*)\"\\)" "${attributes}" "coclass helpstring")
foreach(id IN ITEMS CORVANE_CLSID CORVANE_IID CORVANE_LIBID)
    string(TOUPPER "${${id}}" ${id})
endforeach()

# Each value single-quoted for the shell.
set(CORVANE_VERSION "${PROJECT_VERSION}")
foreach(name IN ITEMS CORVANE_VERSION CORVANE_CLSID CORVANE_IID CORVANE_LIBID
                      CORVANE_WINE CORVANE_WINE64 CORVANE_WINESERVER)
    string(REPLACE "'" "'\\''" value "${${name}}")
    set(${name}_SH "'${value}'")
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/corvane-build.sh.in" "${CMAKE_BINARY_DIR}/corvane-build.sh" @ONLY)
