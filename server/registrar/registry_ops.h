// The registry calls of the block walk, each through the Platform seam.
#pragma once

#include <windows.h>

#include "common/platform.h"

namespace corvane::registrar {

// The register pass: opens `name` under `parent` with all access, failing that for reading,
// failing that creates it. The Win32 error of the creation when all three fail.
LSTATUS OpenOrCreateKey(Platform& platform, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept;

// The unregister pass: opens `name` for reading and for deleting its values, failing that for
// reading only.
LSTATUS OpenKeyForRemoval(Platform& platform, HKEY parent, const wchar_t* name, PlatformKey& key) noexcept;

// Whether the key has subkeys; also true when that cannot be read, so that such a key is kept.
bool HasSubkeys(Platform& platform, HKEY key) noexcept;

}  // namespace corvane::registrar
