// The two walks over a parsed registration script: apply (the register pass) and remove (the
// unregister pass).
#pragma once

#include <windows.h>

#include "common/memory_seam.h"
#include "common/registry_seam.h"
#include "server/registration/registrar/script_tree.h"

namespace corvane::registrar {

// Applies each root block in turn and stops at the first failure. A root block whose apply
// fails is rolled back, and the apply's failure is returned: the keys it created are deleted
// (not those the remove walk keeps: NoRemove), the values it replaced get
// their type and bytes back, and those it added are deleted. What a ForceRemove or Delete
// entry deleted stays deleted. The record of what was done is allocated through `memory`
// before the first write: E_OUTOFMEMORY, and nothing written, when it cannot be. The remove
// walk always succeeds.
HRESULT ApplyScript(RegistrySeam& registry, MemorySeam& memory, const ScriptTree& tree, bool reg) noexcept;

}  // namespace corvane::registrar
