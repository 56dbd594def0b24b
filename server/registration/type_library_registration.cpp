#include "server/registration/type_library_registration.h"

#include <utility>

#include "common/handles.h"
#include "common/hresult.h"
#include "common/key_path.h"
#include "server/registration/module_path.h"
#include "server/registration/other_view.h"

namespace corvane {
namespace {

// Loads the module's type library without registering it: from the module file itself, or else
// from the ".tlb" file beside it. `path` receives the path that loaded.
HRESULT LoadModuleTypeLib(HINSTANCE instance, const TypeLibrarySeams& seams, SeamBstr& path,
                          ComPtr<ITypeLib>& lib) noexcept {
    SeamBstr modulePath(seams.memory);
    CORVANE_RETURN_IF_FAILED(GetModulePath(seams.module, instance, modulePath));
    if (SUCCEEDED(seams.typeLibraries.LoadTypeLibEx(modulePath.get(), REGKIND_NONE, lib.put()))) {
        path = std::move(modulePath);
        return S_OK;
    }
    SeamBstr tlbPath(seams.memory);
    CORVANE_RETURN_IF_FAILED(TypeLibFilePath(modulePath.get(), tlbPath));
    if (TextLength(tlbPath) >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CORVANE_RETURN_IF_FAILED(seams.typeLibraries.LoadTypeLibEx(tlbPath.get(), REGKIND_NONE, lib.put()));
    path = std::move(tlbPath);
    return S_OK;
}

// Hands the module's library attributes to `use`; the load's result (S_OK when the library has
// no attributes to give, and `use` is not called).
template <typename Use>
HRESULT WithModuleLibAttr(HINSTANCE instance, const TypeLibrarySeams& seams, Use use) noexcept {
    SeamBstr path(seams.memory);
    ComPtr<ITypeLib> lib;
    CORVANE_RETURN_IF_FAILED(LoadModuleTypeLib(instance, seams, path, lib));
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) return S_OK;
    use(*attr);
    lib->ReleaseTLibAttr(attr);
    return S_OK;
}

// Saves HKEY_LOCAL_MACHINE\Software\Classes\<kind>\{guid} in each registry view.
HRESULT SaveMachineClassKey(KeySnapshot& keys, ModuleSeam& modules, const wchar_t* kind, REFGUID guid) noexcept {
    const KeyPath path = KeyPath(L"Software\\Classes").Add(kind).Add(guid);
    if (!path.ok()) return E_UNEXPECTED;
    CORVANE_RETURN_IF_FAILED(keys.Save(HKEY_LOCAL_MACHINE, path.get(), 0));
    const REGSAM other = OtherRegistryView(modules);
    return other ? keys.Save(HKEY_LOCAL_MACHINE, path.get(), other) : S_OK;
}

}  // namespace

HRESULT SaveMachineTypeLibKeys(HINSTANCE instance, const TypeLibrarySeams& seams, KeySnapshot& keys) noexcept {
    SeamBstr path(seams.memory);
    ComPtr<ITypeLib> lib;
    if (FAILED(LoadModuleTypeLib(instance, seams, path, lib))) return S_OK;
    TLIBATTR* attr = nullptr;
    CORVANE_RETURN_IF_FAILED(lib->GetLibAttr(&attr));
    const HRESULT saved = SaveMachineClassKey(keys, seams.module, L"TypeLib", attr->guid);
    lib->ReleaseTLibAttr(attr);
    CORVANE_RETURN_IF_FAILED(saved);
    for (UINT i = 0, count = lib->GetTypeInfoCount(); i < count; ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)) continue;
        ComPtr<ITypeInfo> info;
        TYPEATTR* type = nullptr;
        CORVANE_RETURN_IF_FAILED(lib->GetTypeInfo(i, info.put()));
        CORVANE_RETURN_IF_FAILED(info->GetTypeAttr(&type));
        const HRESULT interfaceSaved = SaveMachineClassKey(keys, seams.module, L"Interface", type->guid);
        info->ReleaseTypeAttr(type);
        CORVANE_RETURN_IF_FAILED(interfaceSaved);
    }
    return S_OK;
}

HRESULT RegisterModuleTypeLib(HINSTANCE instance, const TypeLibrarySeams& seams) noexcept {
    SeamBstr path(seams.memory);
    ComPtr<ITypeLib> lib;
    CORVANE_RETURN_IF_FAILED(LoadModuleTypeLib(instance, seams, path, lib));
    SeamBstr helpDir(seams.memory);
    if (!AssignText(helpDir, path.get(), DirectoryLength(path.get()))) return E_OUTOFMEMORY;
    return seams.typeLibraries.RegisterTypeLib(lib.get(), path.get(), helpDir.get());
}

HRESULT UnregisterModuleTypeLib(HINSTANCE instance, const TypeLibrarySeams& seams) noexcept {
    return WithModuleLibAttr(instance, seams, [&seams](const TLIBATTR& attr) {
        seams.typeLibraries.UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
    });
}

HRESULT UnregisterModuleTypeLibPlatform(HINSTANCE instance, const TypeLibrarySeams& seams,
                                        RegistrySeam& registry) noexcept {
    return WithModuleLibAttr(instance, seams,
                             [&registry](const TLIBATTR& attr) { RemoveOwnTypeLibPlatform(registry, attr); });
}

HRESULT TypeLibFilePath(const wchar_t* modulePath, SeamBstr& path) noexcept {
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
    if (!AssignText(path, nullptr, stem + kExtensionLength)) return E_OUTOFMEMORY;
    ::CopyMemory(path.get(), modulePath, stem * sizeof(wchar_t));
    ::CopyMemory(path.get() + stem, kExtension, kExtensionLength * sizeof(wchar_t));
    return S_OK;
}

}  // namespace corvane
