#include "server/registrar/registry_ops.h"

#include <iterator>

namespace corvane::registrar {
namespace {

LSTATUS OpenKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, REGSAM access, PlatformKey& key) noexcept {
    return registry.RegOpenKeyExW(parent, name, 0, access, key.put());
}

}  // namespace

LSTATUS OpenOrCreateKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (OpenKey(registry, parent, name, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (OpenKey(registry, parent, name, KEY_READ, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    return registry.RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                    key.put(), nullptr);
}

LSTATUS OpenKeyForRemoval(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (OpenKey(registry, parent, name, KEY_READ | KEY_SET_VALUE, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    return OpenKey(registry, parent, name, KEY_READ, key);
}

bool HasSubkeys(RegistrySeam& registry, HKEY key) noexcept {
    DWORD subkeys = 0;
    const LSTATUS status = registry.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    return status != ERROR_SUCCESS || subkeys != 0;
}

// Depth first: the first subkey is deleted with its tree until none is left, then the key.
LSTATUS DeleteKeyTree(RegistrySeam& registry, HKEY parent, const wchar_t* name) noexcept {
    PlatformKey key(registry);
    LSTATUS status = OpenKey(registry, parent, name, KEY_READ | KEY_WRITE, key);
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        wchar_t subkey[256];
        DWORD length = static_cast<DWORD>(std::size(subkey));
        status = registry.RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        status = DeleteKeyTree(registry, key.get(), subkey);
        if (status != ERROR_SUCCESS) return status;
    }
    key.reset();
    return registry.RegDeleteKeyW(parent, name);
}

}  // namespace corvane::registrar
