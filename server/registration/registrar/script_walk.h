// The block walk over a parsed registration script, in the register pass or the unregister
// pass.
#pragma once

#include <windows.h>

#include "common/memory_seam.h"
#include "common/registry_seam.h"
#include "server/registration/registrar/script_tree.h"

namespace corvane::registrar {

// Applies each root block in turn, in the register pass when `reg` is set, else in the
// unregister pass. The register pass stops at the first failure: the root block that fails is
// rolled back and its failure returned. Its keys created are deleted (not those the unregister
// pass keeps: NoRemove), the values it replaced get their type and bytes back, and those it
// added are deleted. What a ForceRemove or Delete entry deleted stays deleted. The record of
// what was done is allocated through `memory` before the first write: E_OUTOFMEMORY, and
// nothing written, when it cannot be. The unregister pass always succeeds.
HRESULT ApplyScript(RegistrySeam& registry, MemorySeam& memory, const ScriptTree& tree, bool reg) noexcept;

}  // namespace corvane::registrar
