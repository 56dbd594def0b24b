#include "server/registration/registrar/registry_ops.h"

namespace corvane::registrar {

LSTATUS OpenOrCreateKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, SeamKey& key,
                        bool& created) noexcept {
    created = false;
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_READ, key.put()) == ERROR_SUCCESS) return ERROR_SUCCESS;
    DWORD disposition = 0;
    const LSTATUS status = registry.RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                                    nullptr, key.put(), &disposition);
    created = status == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return status;
}

LSTATUS OpenKeyForRemoval(RegistrySeam& registry, HKEY parent, const wchar_t* name, SeamKey& key) noexcept {
    if (registry.RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return registry.RegOpenKeyExW(parent, name, 0, KEY_READ, key.put());
}

}  // namespace corvane::registrar
