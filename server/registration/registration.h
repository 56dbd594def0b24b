// Self-registration: the update-registry function of the Stavrel entry of the object map and
// the registration and unregistration walks behind DllRegisterServer and DllUnregisterServer.
#pragma once

#include <windows.h>

namespace corvane {

class Module;
class ModuleSeam;
struct TypeLibrarySeams;

// The seams of the module that the type library's registration calls through.
TypeLibrarySeams TypeLibrarySeamsOf(const Module& module) noexcept;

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
// The manager is created through the module seam.
HRESULT UpdateCategories(ModuleSeam& modules, REFCLSID clsid, const CategoryMapEntry* map, BOOL reg) noexcept;

// The registration and unregistration walks behind the two exports. Registration stops at the
// first class that fails; unregistration removes what it can and always answers S_OK. A class
// whose server of the other bitness is registered in the other registry view below `classes`
// (where HKEY_CLASSES_ROOT is mapped onto, for the per-user walk) loses only this view's class
// key, and the type library only this platform's entry: the ProgIDs, the library's version key
// and the interface keys stay.
HRESULT RegisterServer(Module& module, BOOL includeTypeLib) noexcept;
HRESULT UnregisterServer(Module& module, BOOL includeTypeLib, HKEY classes = HKEY_CLASSES_ROOT) noexcept;

}  // namespace corvane
