// Self-registration: DllRegisterServer and DllUnregisterServer walk the object map, apply each
// class's registration script, register its component categories and then register the
// module's type library.
#include "server/registration.h"

#include <comcat.h>
#include <oleauto.h>

#include "common/handles.h"
#include "common/hresult.h"
#include "resources/resource_ids.h"
#include "server/module.h"
#include "server/registrar/registrar.h"

namespace corvane {
namespace {

bool IsSeparator(wchar_t c) noexcept { return c == L'\\' || c == L'/' || c == L':'; }

// The script reads %MODULE% inside a quoted token, where two single quotes stand for one.
HRESULT DoubleQuotes(const PlatformBstr& text, PlatformBstr& quoted) noexcept {
    const UINT length = text.length();
    UINT quotes = 0;
    for (UINT i = 0; i < length; ++i) quotes += text.get()[i] == L'\'';
    if (!quoted.assign(nullptr, length + quotes)) return E_OUTOFMEMORY;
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

// Loads the module's type library without registering it: from the module file itself, or else
// from the ".tlb" file beside it. `path` receives the path that loaded.
HRESULT LoadModuleTypeLib(Module& module, PlatformBstr& path, ComPtr<ITypeLib>& lib) noexcept {
    PlatformBstr modulePath(module.platform());
    CORVANE_RETURN_IF_FAILED(GetModulePath(module.instance(), modulePath));
    if (SUCCEEDED(::LoadTypeLibEx(modulePath.get(), REGKIND_NONE, lib.put()))) {
        path = std::move(modulePath);
        return S_OK;
    }
    PlatformBstr tlbPath(module.platform());
    CORVANE_RETURN_IF_FAILED(TypeLibFilePath(modulePath.get(), tlbPath));
    if (tlbPath.length() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CORVANE_RETURN_IF_FAILED(::LoadTypeLibEx(tlbPath.get(), REGKIND_NONE, lib.put()));
    path = std::move(tlbPath);
    return S_OK;
}

// Registers the library with the directory it was loaded from as its help directory.
HRESULT RegisterModuleTypeLib(Module& module) noexcept {
    PlatformBstr path(module.platform());
    ComPtr<ITypeLib> lib;
    CORVANE_RETURN_IF_FAILED(LoadModuleTypeLib(module, path, lib));
    PlatformBstr helpDir(module.platform());
    if (!helpDir.assign(path.get(), DirectoryLength(path.get()))) return E_OUTOFMEMORY;
    return ::RegisterTypeLib(lib.get(), path.get(), helpDir.get());
}

using UnRegisterTypeLibFn = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// UnRegisterTypeLib is looked up at run time in the system's own oleaut32 (never one found on
// the search path); where it is missing the library simply stays registered.
HRESULT UnregisterModuleTypeLib(Module& module) noexcept {
    PlatformBstr path(module.platform());
    ComPtr<ITypeLib> lib;
    CORVANE_RETURN_IF_FAILED(LoadModuleTypeLib(module, path, lib));
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) return S_OK;
    UniqueModule oleaut(::LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (oleaut) {
        // Through a plain function pointer type: FARPROC does not convert to the real signature.
        auto proc = reinterpret_cast<void (*)()>(::GetProcAddress(oleaut.get(), "UnRegisterTypeLib"));
        if (auto unregister = reinterpret_cast<UnRegisterTypeLibFn>(proc))
            unregister(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    }
    lib->ReleaseTLibAttr(attr);
    return S_OK;
}

}  // namespace

HRESULT GetModulePath(HINSTANCE instance, PlatformBstr& path) noexcept {
    path.reset();
    wchar_t buffer[MAX_PATH];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetModuleFileNameW(instance, buffer, MAX_PATH);
    if (length == 0) return HrFromLastError();
    if (length >= MAX_PATH || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return path.assign(buffer, length) ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLibFilePath(const wchar_t* modulePath, PlatformBstr& path) noexcept {
    static constexpr wchar_t kExtension[] = L".tlb";
    constexpr UINT kExtensionLength = ARRAYSIZE(kExtension) - 1;
    const UINT length = static_cast<UINT>(::lstrlenW(modulePath));
    // Only a dot in the file name starts its extension; one in a directory name does not.
    const UINT directory = DirectoryLength(modulePath);
    UINT stem = length;
    for (UINT i = length; i > directory; --i) {
        if (modulePath[i - 1] == L'.') {
            stem = i - 1;
            break;
        }
    }
    if (!path.assign(nullptr, stem + kExtensionLength)) return E_OUTOFMEMORY;
    ::CopyMemory(path.get(), modulePath, stem * sizeof(wchar_t));
    ::CopyMemory(path.get() + stem, kExtension, kExtensionLength * sizeof(wchar_t));
    return S_OK;
}

UINT DirectoryLength(const wchar_t* path) noexcept {
    UINT length = 0;
    for (UINT i = 0; path[i]; ++i)
        if (IsSeparator(path[i])) length = i + 1;
    return length;
}

HRESULT UpdateStavrelRegistry(BOOL reg) noexcept {
    Module* module = CurrentModule();
    if (!module) return E_UNEXPECTED;
    Platform& platform = module->platform();
    PlatformBstr path(platform);
    CORVANE_RETURN_IF_FAILED(GetModulePath(module->instance(), path));
    PlatformBstr quoted(platform);
    CORVANE_RETURN_IF_FAILED(DoubleQuotes(path, quoted));
    ScriptRegistrar registrar(platform);
    // Without the variable the script would fail as if it named an unknown one.
    CORVANE_RETURN_IF_FAILED(registrar.AddVariable(L"Module", quoted.get()));
    return registrar.ApplyResource(path.get(), IDR_STAVREL_SCRIPT, L"REGISTRY", reg);
}

HRESULT UpdateCategories(REFCLSID clsid, const CategoryMapEntry* map, BOOL reg) noexcept {
    if (!map) return S_OK;
    ComPtr<ICatRegister> categories;
    if (FAILED(::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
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
        CORVANE_RETURN_IF_FAILED(UpdateCategories(*entry->clsid, CategoryMapOf(*entry), TRUE));
    }
    return includeTypeLib ? RegisterModuleTypeLib(module) : S_OK;
}

HRESULT UnregisterServer(Module& module, BOOL includeTypeLib) noexcept {
    for (ObjectMapEntry* entry = module.objectMap(); entry && entry->clsid; ++entry) {
        if (!Registers(*entry)) continue;
        entry->updateRegistry(FALSE);
        UpdateCategories(*entry->clsid, CategoryMapOf(*entry), FALSE);
    }
    if (includeTypeLib) UnregisterModuleTypeLib(module);
    return S_OK;
}

}  // namespace corvane

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    corvane::Module* module = corvane::CurrentModule();
    return module ? corvane::RegisterServer(*module, TRUE) : E_UNEXPECTED;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    if (corvane::Module* module = corvane::CurrentModule()) corvane::UnregisterServer(*module, TRUE);
    return S_OK;
}
