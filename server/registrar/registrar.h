// The script registrar: applies a registration script (resource text such as the REGISTRY
// resource of the module) to the registry, in a register pass or an unregister pass, with
// substitution variables such as %MODULE%. Every registry call goes through the Platform seam.
#pragma once

#include <windows.h>

#include "common/platform.h"

namespace corvane {

class ScriptRegistrar {
public:
    explicit ScriptRegistrar(Platform& platform = RealPlatform()) noexcept;
    ~ScriptRegistrar();
    ScriptRegistrar(const ScriptRegistrar&) = delete;
    ScriptRegistrar& operator=(const ScriptRegistrar&) = delete;

    // Adds (name, text) to the variable table; both are copied. E_OUTOFMEMORY when a copy fails.
    // A script refers to a variable as %NAME%, with the name in any letter case.
    HRESULT AddVariable(const wchar_t* name, const wchar_t* text) noexcept;
    // Loads the module file as a data file, reads the resource (ANSI text) and applies it. The
    // loader's error as an HRESULT when the file or the resource cannot be loaded.
    HRESULT ApplyResource(const wchar_t* modulePath, UINT resourceId, const wchar_t* resourceType,
                          BOOL reg) noexcept;
    // Preprocesses the text and applies each of its root blocks: the register pass when `reg`
    // is set (a root block that fails is rolled back), else the unregister pass.
    HRESULT ApplyText(const wchar_t* text, BOOL reg) noexcept;

private:
    struct Impl;
    Impl* impl_;
};

// Deletes a key and its whole tree below `parent`; a Win32 error code, 0 on success.
LSTATUS DeleteKeyTree(Platform& platform, HKEY parent, const wchar_t* name) noexcept;

}  // namespace corvane
