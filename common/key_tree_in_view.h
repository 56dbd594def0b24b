// A key deleted with its whole tree in one registry view. On 64-bit Windows a call without the
// view flag acts in the caller's own view, also below a key opened in the other one, so every
// open, enumeration and delete here carries it. (The registrar's key-tree delete,
// server/registration/key_tree.h, keeps the steps it has always had and no view.)
#pragma once

#include <windows.h>

#include "common/registry_seam.h"

namespace corvane {

// Deletes `name` below `parent` and everything below it, depth first, as the view `view` (0,
// KEY_WOW64_32KEY or KEY_WOW64_64KEY) shows them. The first error; ERROR_FILE_NOT_FOUND when the
// key is missing.
LSTATUS DeleteKeyTreeInView(RegistrySeam& registry, HKEY parent, const wchar_t* name, REGSAM view) noexcept;

}  // namespace corvane
