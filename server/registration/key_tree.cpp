#include "server/registration/key_tree.h"

#include <iterator>

namespace corvane {

bool HasSubkeys(RegistrySeam& registry, HKEY key) noexcept {
    DWORD subkeys = 0;
    const LSTATUS status = registry.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    return status != ERROR_SUCCESS || subkeys != 0;
}

// Depth first: the first subkey is deleted with its tree until none is left, then the key.
LSTATUS DeleteKeyTree(RegistrySeam& registry, HKEY parent, const wchar_t* name) noexcept {
    SeamKey key(registry);
    LSTATUS status = registry.RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, key.put());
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

}  // namespace corvane
