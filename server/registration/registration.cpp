// Self-registration: the registration walk (DllRegisterServer) and the unregistration walk
// (DllUnregisterServer) over the object map apply each class's registration script in the
// register or unregister pass, update its component categories and then the module's type
// library. The unregistration walk takes only this registry view's entries while the other
// bitness's server stays registered in the other view.
#include "server/registration/registration.h"

#include <comcat.h>

#include "common/handles.h"
#include "common/hresult.h"
#include "resources/resource_ids.h"
#include "server/module.h"
#include "server/registration/module_path.h"
#include "server/registration/other_view.h"
#include "server/registration/registrar/registrar.h"
#include "server/registration/type_library_registration.h"

namespace corvane {
namespace {

// The script reads %MODULE% inside a quoted token, where two single quotes stand for one.
HRESULT DoubleQuotes(const SeamBstr& text, SeamBstr& quoted) noexcept {
    const UINT length = TextLength(text);
    UINT quotes = 0;
    for (UINT i = 0; i < length; ++i) quotes += text.get()[i] == L'\'';
    if (!AssignText(quoted, nullptr, length + quotes)) return E_OUTOFMEMORY;
    wchar_t* out = quoted.get();
    for (UINT i = 0; i < length; ++i) {
        *out++ = text.get()[i];
        if (text.get()[i] == L'\'') *out++ = L'\'';
    }
    return S_OK;
}

const CategoryMapEntry* CategoryMapOf(const ObjectMapEntry& entry) noexcept {
    return entry.categoryMap ? static_cast<const CategoryMapEntry*>(entry.categoryMap()) : nullptr;
}

// An entry that describes itself is registered by other means and is passed over.
bool Registers(const ObjectMapEntry& entry) noexcept {
    return entry.updateRegistry && !(entry.description && entry.description());
}

}  // namespace

TypeLibrarySeams TypeLibrarySeamsOf(const Module& module) noexcept {
    const PlatformSeams& seams = module.seams();
    return TypeLibrarySeams{seams.memory, seams.module, seams.typeLibraries};
}

HRESULT UpdateStavrelRegistry(BOOL reg) noexcept {
    Module* module = CurrentModule();
    if (!module) return E_UNEXPECTED;
    const PlatformSeams& seams = module->seams();
    SeamBstr path(seams.memory);
    CORVANE_RETURN_IF_FAILED(GetModulePath(seams.module, module->instance(), path));
    SeamBstr quoted(seams.memory);
    CORVANE_RETURN_IF_FAILED(DoubleQuotes(path, quoted));
    ScriptRegistrar registrar(RegistrarSeams{seams.registry, seams.memory, seams.module});
    // Without the variable the script would fail as if it named an unknown one.
    CORVANE_RETURN_IF_FAILED(registrar.AddVariable(L"Module", quoted.get()));
    return registrar.ApplyResource(path.get(), IDR_STAVREL_SCRIPT, L"REGISTRY", reg);
}

HRESULT UpdateCategories(ModuleSeam& modules, REFCLSID clsid, const CategoryMapEntry* map, BOOL reg) noexcept {
    if (!map) return S_OK;
    ComPtr<ICatRegister> categories;
    if (FAILED(modules.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ICatRegister, categories.put_void())))
        return S_OK;
    for (; map->kind != CategoryMapEntry::End; ++map) {
        CATID catid = *map->catid;
        const bool implemented = map->kind == CategoryMapEntry::Implemented;
        HRESULT hr;
        if (reg)
            hr = implemented ? categories->RegisterClassImplCategories(clsid, 1, &catid)
                             : categories->RegisterClassReqCategories(clsid, 1, &catid);
        else
            hr = implemented ? categories->UnRegisterClassImplCategories(clsid, 1, &catid)
                             : categories->UnRegisterClassReqCategories(clsid, 1, &catid);
        if (reg && FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RegisterServer(Module& module, BOOL includeTypeLib) noexcept {
    for (ObjectMapEntry* entry = module.objectMap(); entry && entry->clsid; ++entry) {
        if (!Registers(*entry)) continue;
        CORVANE_RETURN_IF_FAILED(entry->updateRegistry(TRUE));
        CORVANE_RETURN_IF_FAILED(UpdateCategories(module.seams().module, *entry->clsid, CategoryMapOf(*entry), TRUE));
    }
    return includeTypeLib ? RegisterModuleTypeLib(module.instance(), TypeLibrarySeamsOf(module)) : S_OK;
}

HRESULT UnregisterServer(Module& module, BOOL includeTypeLib, HKEY classes) noexcept {
    RegistrySeam& registry = module.seams().registry;
    SeamBstr path(module.memory());
    const bool located = SUCCEEDED(GetModulePath(module.seams().module, module.instance(), path));
    bool shared = false;  // some class stays registered in the other view
    for (ObjectMapEntry* entry = module.objectMap(); entry && entry->clsid; ++entry) {
        if (!Registers(*entry)) continue;
        if (located && RegisteredInOtherView(registry, module.seams().module, classes, *entry->clsid, path.get())) {
            // Its category entries live in the class key and go with it.
            RemoveOwnClassKey(registry, *entry->clsid);
            shared = true;
            continue;
        }
        entry->updateRegistry(FALSE);
        UpdateCategories(module.seams().module, *entry->clsid, CategoryMapOf(*entry), FALSE);
    }
    if (!includeTypeLib) return S_OK;
    if (shared)
        UnregisterModuleTypeLibPlatform(module.instance(), TypeLibrarySeamsOf(module), registry);
    else
        UnregisterModuleTypeLib(module.instance(), TypeLibrarySeamsOf(module));
    return S_OK;
}

}  // namespace corvane
