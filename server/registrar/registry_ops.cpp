#include "server/registrar/registry_ops.h"

#include <iterator>

#include "server/registrar/registrar.h"

namespace corvane {
namespace registrar {
namespace {

LSTATUS OpenKey(Platform& platform, HKEY parent, const wchar_t* name, REGSAM access, PlatformKey& key) noexcept {
    HKEY opened = nullptr;
    const LSTATUS status = platform.RegOpenKeyExW(parent, name, 0, access, &opened);
    if (status == ERROR_SUCCESS) key.reset(opened);
    return status;
}

}  // namespace

LSTATUS OpenOrCreateKey(Platform& platform, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (OpenKey(platform, parent, name, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (OpenKey(platform, parent, name, KEY_READ, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    HKEY created = nullptr;
    const LSTATUS status = platform.RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (status == ERROR_SUCCESS) key.reset(created);
    return status;
}

LSTATUS OpenKeyForRemoval(Platform& platform, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (OpenKey(platform, parent, name, KEY_READ | KEY_SET_VALUE, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    return OpenKey(platform, parent, name, KEY_READ, key);
}

bool HasSubkeys(Platform& platform, HKEY key) noexcept {
    DWORD subkeys = 0;
    const LSTATUS status = platform.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    return status != ERROR_SUCCESS || subkeys != 0;
}

}  // namespace registrar

// Depth first: the first subkey is deleted with its tree until none is left, then the key.
LSTATUS DeleteKeyTree(Platform& platform, HKEY parent, const wchar_t* name) noexcept {
    PlatformKey key(platform);
    LSTATUS status = registrar::OpenKey(platform, parent, name, KEY_READ | KEY_WRITE, key);
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        wchar_t subkey[256];
        DWORD length = static_cast<DWORD>(std::size(subkey));
        status = platform.RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        status = DeleteKeyTree(platform, key.get(), subkey);
        if (status != ERROR_SUCCESS) return status;
    }
    key.reset();
    return platform.RegDeleteKeyW(parent, name);
}

}  // namespace corvane
