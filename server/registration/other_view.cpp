#include "server/registration/other_view.h"

#include "common/key_path.h"
#include "server/registration/key_tree.h"

namespace corvane {
namespace {

// Whether the key's default value is `modulePath`, compared as Windows compares paths. A value
// longer than any module path this server registers is another module's.
bool NamesModule(RegistrySeam& registry, HKEY server, const wchar_t* modulePath) noexcept {
    wchar_t value[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - sizeof(wchar_t);  // the last character stays the NUL
    if (registry.RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    return ::CompareStringOrdinal(value, -1, modulePath, -1, TRUE) == CSTR_EQUAL;
}

// The platform subkey of a type library's locale key ("win32", "win64") for its SYSKIND.
const wchar_t* TypeLibPlatformName(SYSKIND syskind) noexcept {
    if (syskind == SYS_WIN32) return L"win32";
    if (syskind == SYS_WIN64) return L"win64";
    return nullptr;
}

}  // namespace

REGSAM OtherRegistryView([[maybe_unused]] ModuleSeam& modules) noexcept {
#ifdef _WIN64
    return KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    return modules.IsWow64Process(::GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#endif
}

bool RegisteredInOtherView(RegistrySeam& registry, ModuleSeam& modules, HKEY classes, REFCLSID clsid,
                           const wchar_t* modulePath) noexcept {
    const REGSAM view = OtherRegistryView(modules);
    if (!view) return false;
    const KeyPath path = KeyPath(L"CLSID").Add(clsid).Add(L"InprocServer32");
    if (!path.ok()) return false;
    SeamKey server(registry);
    if (registry.RegOpenKeyExW(classes, path.get(), 0, KEY_QUERY_VALUE | view, server.put()) != ERROR_SUCCESS)
        return false;
    return !NamesModule(registry, server.get(), modulePath);
}

void RemoveOwnClassKey(RegistrySeam& registry, REFCLSID clsid) noexcept {
    const KeyPath path = KeyPath(L"CLSID").Add(clsid);
    if (path.ok()) DeleteKeyTree(registry, HKEY_CLASSES_ROOT, path.get());
}

void RemoveOwnTypeLibPlatform(RegistrySeam& registry, const TLIBATTR& attr) noexcept {
    const wchar_t* platform = TypeLibPlatformName(attr.syskind);
    if (!platform) return;
    // Version and locale in hexadecimal, as RegisterTypeLib writes them.
    KeyPath locale =
        KeyPath(L"TypeLib").Add(attr.guid).AddHex({attr.wMajorVerNum, attr.wMinorVerNum}).AddHex({attr.lcid});
    KeyPath own = locale;
    own.Add(platform);
    if (!own.ok() || DeleteKeyTree(registry, HKEY_CLASSES_ROOT, own.get()) != ERROR_SUCCESS) return;
    SeamKey key(registry);
    if (registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, locale.get(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    const bool empty = !HasSubkeys(registry, key.get());
    key.reset();
    if (empty) registry.RegDeleteKeyW(HKEY_CLASSES_ROOT, locale.get());
}

}  // namespace corvane
