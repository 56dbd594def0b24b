// Registration of the module's type library: loaded from the module file (or the ".tlb" file
// beside it) without registering it as a side effect, then registered or unregistered.
#pragma once

#include <windows.h>

#include "common/memory_seam.h"
#include "common/module_seam.h"
#include "common/registry_seam.h"
#include "common/type_library_seam.h"
#include "server/registration/key_snapshot.h"

namespace corvane {

struct TypeLibrarySeams {
    MemorySeam& memory;
    ModuleSeam& module;
    TypeLibrarySeam& typeLibraries;
};

// Registers the library with the directory it was loaded from as its help directory; the
// load's or RegisterTypeLib's failure.
HRESULT RegisterModuleTypeLib(HINSTANCE instance, const TypeLibrarySeams& seams) noexcept;
// Unregisters it with the library's own attributes; the load's result (S_OK where oleaut32
// does not offer UnRegisterTypeLib, and the library stays registered).
HRESULT UnregisterModuleTypeLib(HINSTANCE instance, const TypeLibrarySeams& seams) noexcept;
// Removes only this platform's entry of the library (win32 or win64), keeping what the other
// platform's registration shares: the version key, FLAGS, HELPDIR and the interface keys. The
// load's result.
HRESULT UnregisterModuleTypeLibPlatform(HINSTANCE instance, const TypeLibrarySeams& seams,
                                        RegistrySeam& registry) noexcept;

// Saves in `keys` the machine's keys that registering the module's type library writes: its
// TypeLib\{libid} and each interface's Interface\{iid} below HKEY_LOCAL_MACHINE\Software\Classes,
// in this registry view and in the other one. A library that cannot be loaded has none (S_OK);
// otherwise the first key's failure to be saved.
HRESULT SaveMachineTypeLibKeys(HINSTANCE instance, const TypeLibrarySeams& seams, KeySnapshot& keys) noexcept;

// Where a type library is looked for when the module holds none: the module path with the
// extension of its file name replaced by ".tlb" (added when the file name has none).
HRESULT TypeLibFilePath(const wchar_t* modulePath, SeamBstr& path) noexcept;

}  // namespace corvane
