// The expansion of environment-variable references for ExpandedValue.
//
// ExpandEnvironmentStringsW takes and delivers at most 32K characters per call; past that it
// cuts the text and still reports success. A text that fits is expanded in one call (a first
// buffer of 1024 characters, then the size reported, a few times at most). A longer text is
// expanded piece by piece, split only where no reference can straddle two pieces. Where the
// complete expansion cannot be had, the answer is "none", and the caller keeps the text as it is.
#pragma once

#include "common/environment_seam.h"
#include "common/memory_seam.h"

namespace corvane {

// Expands the `length` characters of `text` (NUL-terminated at `length`). S_OK with `expanded`
// holding the complete expansion, or S_OK with `expanded` null when the text is to be kept as
// it is: it holds no reference, or the expansion failed or could not be had whole.
// E_OUTOFMEMORY when a buffer cannot be allocated. `text` is written to while a piece is
// expanded (a NUL after the piece) and is as it was on return.
HRESULT ExpandReferences(EnvironmentSeam& environment, MemorySeam& memory, wchar_t* text, UINT length,
                         SeamBstr& expanded) noexcept;

}  // namespace corvane
