// The key openings of the two passes, each through the registry seam.
#pragma once

#include <windows.h>

#include "common/registry_seam.h"

namespace corvane::registrar {

// The register pass: opens `name` under `parent` with all access, failing that for reading,
// failing that creates it; `created` says whether the key is new, as the creation reports it.
// The Win32 error of the creation when all three fail.
LSTATUS OpenOrCreateKey(RegistrySeam& registry, HKEY parent, const wchar_t* name, SeamKey& key, bool& created) noexcept;

// The unregister pass: opens `name` for reading and for deleting its values, failing that for
// reading only.
LSTATUS OpenKeyForRemoval(RegistrySeam& registry, HKEY parent, const wchar_t* name, SeamKey& key) noexcept;

}  // namespace corvane::registrar
