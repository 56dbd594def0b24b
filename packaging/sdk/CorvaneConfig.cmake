# Corvane SDK for CMake projects that build Windows programs with mingw-w64, x86, x64 or ARM64:
#   find_package(Corvane CONFIG REQUIRED)
#   target_link_libraries(my_program PRIVATE Corvane::Corvane)
# Corvane::Corvane gives the include directory (corvane.h: the IStavrel interface) and compiles
# the GUID definitions (IID_IStavrel, CLSID_Stavrel, LIBID_CORVANELib) into the program.
# Corvane_BIN_DIR is the folder of the architecture being built: Corvane.dll, its debug file,
# Corvane.tlb and the side-by-side manifest Ombrith.Corvane.manifest.
get_filename_component(_corvane_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

# By the processor being built for: ARM64 and x64 both have 8-byte pointers.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _corvane_processor)
if(_corvane_processor MATCHES "^(aarch64|arm64)$")
    set(Corvane_BIN_DIR "${_corvane_root}/bin/arm64")
elseif(_corvane_processor MATCHES "^(x86_64|amd64|x64)$")
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x64")
elseif(_corvane_processor MATCHES "^(i[3-6]86|x86)$")
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x86")
elseif(_corvane_processor STREQUAL "" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x86")
elseif(_corvane_processor STREQUAL "" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    # A toolchain file that names no processor: the pointer size, as before ARM64.
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x64")
else()
    set(Corvane_FOUND FALSE)
    set(Corvane_NOT_FOUND_MESSAGE
        "Corvane has no build for the processor '${CMAKE_SYSTEM_PROCESSOR}' (bin/x86, bin/x64 and bin/arm64 are x86, x64 and ARM64)")
    unset(_corvane_processor)
    unset(_corvane_root)
    return()
endif()
unset(_corvane_processor)

if(NOT TARGET Corvane::Corvane)
    add_library(Corvane::Corvane INTERFACE IMPORTED)
    set_target_properties(Corvane::Corvane PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_corvane_root}/include"
        INTERFACE_LINK_LIBRARIES "ole32;oleaut32;uuid")
    # The definitions are compiled as C where the project has C, else as C++ through a wrapper,
    # so that a C++-only project needs nothing more.
    get_property(_corvane_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if("C" IN_LIST _corvane_languages)
        set_property(TARGET Corvane::Corvane APPEND PROPERTY INTERFACE_SOURCES "${_corvane_root}/include/corvane_i.c")
    else()
        set_property(TARGET Corvane::Corvane APPEND PROPERTY INTERFACE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/corvane_guids.cpp")
    endif()
    unset(_corvane_languages)
endif()
unset(_corvane_root)
