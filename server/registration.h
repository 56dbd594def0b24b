// Self-registration: the update-registry function of the Stavrel entry of the object map and
// the registration and unregistration walks behind DllRegisterServer and DllUnregisterServer.
#pragma once

#include <windows.h>

#include "common/platform.h"

namespace corvane {

class Module;

// Applies the module's registration script (REGISTRY 101) with %MODULE% defined.
HRESULT UpdateStavrelRegistry(BOOL reg) noexcept;

// One row of a class's category map (what an object-map entry's category-map function returns);
// the map ends with a row of kind End.
struct CategoryMapEntry {
    enum Kind { End, Implemented, Required };
    Kind kind;
    const GUID* catid;
};

// Registers (or unregisters) the categories of one class with the component-categories manager.
// No map, or no manager, is S_OK; failures to unregister are ignored.
HRESULT UpdateCategories(REFCLSID clsid, const CategoryMapEntry* map, BOOL reg) noexcept;

// The walks behind the two exports. Registration stops at the first class that fails;
// unregistration removes what it can and always answers S_OK.
HRESULT RegisterServer(Module& module, BOOL includeTypeLib) noexcept;
HRESULT UnregisterServer(Module& module, BOOL includeTypeLib) noexcept;

// The module's file path. GetModuleFileNameW cuts a longer path silently, and a cut path names
// no file; COM's loader and LoadTypeLib take no path beyond MAX_PATH either (Wine's LoadTypeLib
// even crashes on one). So a module whose path does not fit is refused with
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) and is never registered under a cut name.
HRESULT GetModulePath(HINSTANCE instance, PlatformBstr& path) noexcept;

// Where a type library is looked for when the module holds none: the module path with the
// extension of its file name replaced by ".tlb" (added when the file name has none).
HRESULT TypeLibFilePath(const wchar_t* modulePath, PlatformBstr& path) noexcept;

// The length of a path's directory part, its last "\", "/" or ":" included; 0 when it has none.
UINT DirectoryLength(const wchar_t* path) noexcept;

}  // namespace corvane
