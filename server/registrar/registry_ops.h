// The registry calls of the block walk, each through the registry seam.
#pragma once

#include <windows.h>

#include "common/registry_seam.h"

namespace corvane::registrar {

// The register pass: opens `name` under `parent` with all access, failing that for reading,
// failing that creates it. The Win32 error of the creation when all three fail.
LSTATUS OpenOrCreateKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept;

// The unregister pass: opens `name` for reading and for deleting its values, failing that for
// reading only.
LSTATUS OpenKeyForRemoval(RegistrySeam& registry, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept;

// Whether the key has subkeys; also true when that cannot be read, so that such a key is kept.
bool HasSubkeys(RegistrySeam& registry, HKEY key) noexcept;

// Deletes a key and its whole tree below `parent`; a Win32 error code, 0 on success.
LSTATUS DeleteKeyTree(RegistrySeam& registry, HKEY parent, const wchar_t* name) noexcept;

}  // namespace corvane::registrar
