#include "server/registration/other_view.h"

#include <cwchar>
#include <iterator>

#include "server/registration/key_tree.h"

namespace corvane {
namespace {

constexpr int kGuidLength = 39;  // "{...}" and its NUL

// "CLSID\{clsid}" followed by `tail`; false when it does not fit.
template <size_t N>
bool ClassKeyPath(REFCLSID clsid, const wchar_t* tail, wchar_t (&path)[N]) noexcept {
    wchar_t guid[kGuidLength];
    if (!::StringFromGUID2(clsid, guid, kGuidLength)) return false;
    const int length = std::swprintf(path, N, L"CLSID\\%ls%ls", guid, tail);
    return length > 0 && static_cast<size_t>(length) < N;
}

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
    wchar_t path[80];
    if (!ClassKeyPath(clsid, L"\\InprocServer32", path)) return false;
    SeamKey server(registry);
    if (registry.RegOpenKeyExW(classes, path, 0, KEY_QUERY_VALUE | view, server.put()) != ERROR_SUCCESS) return false;
    return !NamesModule(registry, server.get(), modulePath);
}

void RemoveOwnClassKey(RegistrySeam& registry, REFCLSID clsid) noexcept {
    wchar_t path[64];
    if (ClassKeyPath(clsid, L"", path)) DeleteKeyTree(registry, HKEY_CLASSES_ROOT, path);
}

void RemoveOwnTypeLibPlatform(RegistrySeam& registry, const TLIBATTR& attr) noexcept {
    const wchar_t* platform = TypeLibPlatformName(attr.syskind);
    wchar_t guid[kGuidLength];
    if (!platform || !::StringFromGUID2(attr.guid, guid, kGuidLength)) return;
    // Version and locale in hexadecimal, as RegisterTypeLib writes them.
    wchar_t locale[128];
    const int length = std::swprintf(locale, std::size(locale), L"TypeLib\\%ls\\%x.%x\\%lx", guid, attr.wMajorVerNum,
                                     attr.wMinorVerNum, attr.lcid);
    wchar_t own[std::size(locale) + 8];
    if (length <= 0 || std::swprintf(own, std::size(own), L"%ls\\%ls", locale, platform) <= 0) return;
    if (DeleteKeyTree(registry, HKEY_CLASSES_ROOT, own) != ERROR_SUCCESS) return;
    SeamKey key(registry);
    if (registry.RegOpenKeyExW(HKEY_CLASSES_ROOT, locale, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    const bool empty = !HasSubkeys(registry, key.get());
    key.reset();
    if (empty) registry.RegDeleteKeyW(HKEY_CLASSES_ROOT, locale);
}

}  // namespace corvane
