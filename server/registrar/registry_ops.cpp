#include "server/registrar/registry_ops.h"

namespace corvane::registrar {

LSTATUS OpenOrCreateKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_READ, key.put()) == ERROR_SUCCESS) return ERROR_SUCCESS;
    return registry.RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                    key.put(), nullptr);
}

LSTATUS OpenKeyForRemoval(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept {
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return registry.RegOpenKeyExW(parent, name, 0, KEY_READ, key.put());
}

}  // namespace corvane::registrar
