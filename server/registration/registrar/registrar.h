// The script registrar: applies a registration script (resource text such as the REGISTRY
// resource of the module) to the registry, in a register pass or an unregister pass, with
// substitution variables such as %MODULE%. Every registry call, allocation and module access
// goes through the seams it is given.
#pragma once

#include <windows.h>

#include "common/memory_seam.h"
#include "common/module_seam.h"
#include "common/registry_seam.h"
#include "server/registration/registrar/script_text.h"

namespace corvane {

// What the registrar calls Windows through.
struct RegistrarSeams {
    RegistrySeam& registry;
    MemorySeam& memory;
    ModuleSeam& module;
};

class ScriptRegistrar {
public:
    explicit ScriptRegistrar(const RegistrarSeams& seams) noexcept
        : registry_(seams.registry), memory_(seams.memory), modules_(seams.module), variables_(seams.memory) {}
    ScriptRegistrar(const ScriptRegistrar&) = delete;
    ScriptRegistrar& operator=(const ScriptRegistrar&) = delete;

    // Adds (name, text) to the variable table; both are copied. E_OUTOFMEMORY when a copy fails.
    // A script refers to a variable as %NAME%, with the name in any letter case.
    HRESULT AddVariable(const wchar_t* name, const wchar_t* text) noexcept { return variables_.Add(name, text); }
    // Loads the module file as a data file, reads the resource (ANSI text) and applies it. The
    // loader's error as an HRESULT when the file or the resource cannot be loaded.
    HRESULT ApplyResource(const wchar_t* modulePath, UINT resourceId, const wchar_t* resourceType, BOOL reg) noexcept;
    // Preprocesses and parses the whole text, then applies each of its root blocks: the register
    // pass when `reg` is set (a root block that fails is rolled back), else the unregister pass.
    // A text with a syntax error fails with DISP_E_EXCEPTION before anything is written.
    HRESULT ApplyText(const wchar_t* text, BOOL reg) noexcept;

private:
    RegistrySeam& registry_;
    MemorySeam& memory_;
    ModuleSeam& modules_;
    registrar::VariableTable variables_;
};

}  // namespace corvane
