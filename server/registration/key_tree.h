// Registry helpers that self-registration shares: the script registrar's forced deletion and
// the removal of this view's own entries (other_view.h), each through the registry seam.
#pragma once

#include <windows.h>

#include "common/registry_seam.h"

namespace corvane {

// Whether the key has subkeys; also true when that cannot be read, so that such a key is kept.
bool HasSubkeys(RegistrySeam& registry, HKEY key) noexcept;

// Deletes a key and its whole tree below `parent`; a Win32 error code, 0 on success.
LSTATUS DeleteKeyTree(RegistrySeam& registry, HKEY parent, const wchar_t* name) noexcept;

}  // namespace corvane
