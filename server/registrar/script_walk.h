// The two walks over a parsed registration script: apply (the register pass) and remove (the
// unregister pass).
#pragma once

#include <windows.h>

#include "common/registry_seam.h"
#include "server/registrar/script_tree.h"

namespace corvane::registrar {

// Applies each root block in turn and stops at the first failure. A root block whose apply
// fails is rolled back: the remove walk runs over the entries the apply had reached, and the
// apply's failure is returned. The remove walk itself always succeeds.
HRESULT ApplyScript(RegistrySeam& registry, const ScriptTree& tree, bool reg) noexcept;

}  // namespace corvane::registrar
