#include "common/key_tree_in_view.h"

#include <iterator>

namespace corvane {

LSTATUS DeleteKeyTreeInView(RegistrySeam& registry, HKEY parent, const wchar_t* name, REGSAM view) noexcept {
    SeamKey key(registry);
    LSTATUS status = registry.RegOpenKeyExW(parent, name, 0, KEY_READ | view, key.put());
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        wchar_t subkey[256];  // the longest key name and its NUL
        DWORD length = static_cast<DWORD>(std::size(subkey));
        status = registry.RegEnumKeyExW(key.get(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        status = DeleteKeyTreeInView(registry, key.get(), subkey, view);
        if (status != ERROR_SUCCESS) return status;
    }
    key.reset();
    return registry.RegDeleteKeyExW(parent, name, view, 0);
}

}  // namespace corvane
