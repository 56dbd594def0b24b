# The side-by-side assembly manifest of the DLL, for registration-free activation: written as
# Ombrith.Corvane.manifest beside Corvane.dll. Its identifiers come from the interface
# definition as identifiers.cmake read it (the class and library GUIDs, the library version, the
# class description) and from the registration script (threading model and ProgIDs), its
# version from the project version.
#
# Included from the top CMakeLists.txt after identifiers.cmake, it adds the build rule; run with
# cmake -P, it writes the manifest.
set(CORVANE_ASSEMBLY_NAME "Ombrith.Corvane")

if(NOT CMAKE_SCRIPT_MODE_FILE)
    if(CORVANE_ARCH STREQUAL "x64")
        set(CORVANE_MANIFEST_ARCH amd64)
    elseif(CORVANE_ARCH STREQUAL "arm64")
        set(CORVANE_MANIFEST_ARCH arm64)
    elseif(CORVANE_ARCH STREQUAL "x86")
        set(CORVANE_MANIFEST_ARCH x86)
    else()
        message(FATAL_ERROR "manifest.cmake: no processorArchitecture for '${CORVANE_ARCH}'")
    endif()
    set(CORVANE_ASSEMBLY_MANIFEST "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${CORVANE_ASSEMBLY_NAME}.manifest")
    set(corvane_manifest_inputs
        "${CMAKE_SOURCE_DIR}/automation/corvane.idl"
        "${CMAKE_SOURCE_DIR}/resources/stavrel.rgs"
        "${CMAKE_CURRENT_LIST_DIR}/assembly.manifest.in")
    add_custom_command(
        OUTPUT "${CORVANE_ASSEMBLY_MANIFEST}"
        COMMAND "${CMAKE_COMMAND}"
                "-DCLSID=${CORVANE_CLSID}"
                "-DLIBID=${CORVANE_LIBID}"
                "-DLIBRARY_VERSION=${CORVANE_LIBRARY_VERSION}"
                "-DDESCRIPTION=${CORVANE_CLASS_DESCRIPTION}"
                "-DSCRIPT=${CMAKE_SOURCE_DIR}/resources/stavrel.rgs"
                "-DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/assembly.manifest.in"
                "-DOUTPUT=${CORVANE_ASSEMBLY_MANIFEST}"
                "-DVERSION=${PROJECT_VERSION}"
                "-DARCH=${CORVANE_MANIFEST_ARCH}"
                "-DDLL=$<TARGET_FILE_NAME:Corvane>"
                -P "${CMAKE_CURRENT_LIST_FILE}"
        DEPENDS ${corvane_manifest_inputs} "${CMAKE_CURRENT_LIST_FILE}"
        COMMENT "Assembly manifest: ${CORVANE_ASSEMBLY_NAME}.manifest (${CORVANE_MANIFEST_ARCH})"
        VERBATIM)
    add_custom_target(corvane_manifest ALL DEPENDS "${CORVANE_ASSEMBLY_MANIFEST}")

    # The application manifest of a program that depends on the assembly: the
    # registration-free sample embeds it, the end-to-end tests put it beside their client.
    set(CORVANE_APP_MANIFEST "${CORVANE_GENERATED_DIR}/corvane_regfree_sample.manifest")
    configure_file("${CMAKE_SOURCE_DIR}/samples/regfree_sample.manifest.in" "${CORVANE_APP_MANIFEST}" @ONLY)
    return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/identifiers.cmake")  # corvane_match_one

function(corvane_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

corvane_xml_escape(DESCRIPTION "${DESCRIPTION}")

file(READ "${SCRIPT}" script)
corvane_match_one(THREADING_MODEL "val ThreadingModel = s '([^']*)'" "${script}" "ThreadingModel in ${SCRIPT}")
corvane_match_one(PROGID "[ \t]ProgID = s '([^']*)'" "${script}" "ProgID in ${SCRIPT}")
corvane_match_one(VERSION_INDEPENDENT_PROGID "VersionIndependentProgID = s '([^']*)'" "${script}"
                  "VersionIndependentProgID in ${SCRIPT}")
# The script registers the class by its GUID too: both must name the same class.
corvane_match_one(script_clsid "ForceRemove {([0-9A-Fa-f-]+)}" "${script}" "class key in ${SCRIPT}")
string(TOUPPER "${script_clsid}" script_clsid)
if(NOT CLSID STREQUAL script_clsid)
    message(FATAL_ERROR "${SCRIPT} registers {${script_clsid}}, automation/corvane.idl defines {${CLSID}}")
endif()

set(ASSEMBLY_NAME "${CORVANE_ASSEMBLY_NAME}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
