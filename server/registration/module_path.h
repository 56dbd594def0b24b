// The module's own file path, as registration writes it and as the type library is found by.
#pragma once

#include <windows.h>

#include "common/memory_seam.h"
#include "common/module_seam.h"

namespace corvane {

// The module's file path. GetModuleFileNameW cuts a longer path silently, and a cut path names
// no file; COM's loader and LoadTypeLib take no path beyond MAX_PATH either (Wine's LoadTypeLib
// even crashes on one). So a module whose path does not fit is refused with
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) and is never registered under a cut name.
// `path` allocates from its own seam.
HRESULT GetModulePath(ModuleSeam& modules, HINSTANCE instance, SeamBstr& path) noexcept;

// The length of a path's directory part, its last "\", "/" or ":" included; 0 when it has none.
UINT DirectoryLength(const wchar_t* path) noexcept;

}  // namespace corvane
