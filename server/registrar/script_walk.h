// The block walk of the script registrar: applies the root blocks of a preprocessed script to
// the registry in a register pass or an unregister pass.
//
//   script   = { root-key "{" block }          root-key: HKCR, HKEY_CLASSES_ROOT, HKCU, ...
//   block    = { entry } "}"
//   entry    = ("ForceRemove" | "Delete") key-entry
//            | ["NoRemove"] ( "val" name "=" type data | key-entry )
//   key-entry = name [ "=" type data ] [ "{" block ]      type: s (REG_SZ), d (REG_DWORD), b (REG_BINARY)
//
// A key name is one key: never empty, no backslash. Both passes read every entry to the same
// end; after Delete the register pass reads the rest of the key entry without writing it.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/registry_seam.h"

namespace corvane::registrar {

// Applies each root block in turn and stops at the first failure. A root block whose register
// pass fails is rolled back: the unregister pass runs over what that pass read, up to the token
// it failed at, and the register pass's failure is returned.
HRESULT ApplyScript(RegistrySeam& registry, const wchar_t* text, std::size_t length, bool reg) noexcept;

}  // namespace corvane::registrar
