# Corvane SDK for CMake projects that build Windows programs with mingw-w64, x86 or x64:
#   find_package(Corvane CONFIG REQUIRED)
#   target_link_libraries(my_program PRIVATE Corvane::Corvane)
# Corvane::Corvane gives the include directory (corvane.h: the IStavrel interface) and compiles
# the GUID definitions (IID_IStavrel, CLSID_Stavrel, LIBID_CORVANELib) into the program.
# Corvane_BIN_DIR is the folder of the architecture being built: Corvane.dll, its debug file,
# Corvane.tlb and the side-by-side manifest Ombrith.Corvane.manifest.
get_filename_component(_corvane_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x64")
else()
    set(Corvane_BIN_DIR "${_corvane_root}/bin/x86")
endif()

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
