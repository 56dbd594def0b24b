// Helpers of the registrar tests: a per-test sandbox key under HKCU that scripts are rooted
// at, its tree as text, and the module's own registration script.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/registry_dump.h"
#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::test {

// HKCU\Software\Ombrith\<test name> in a registry sandbox of the test's own (HKCU mapped):
// created empty, gone with the sandbox.
class SandboxKey {
public:
    SandboxKey();
    const std::wstring& name() const { return key_.name(); }
    std::wstring path(const std::wstring& relative = L"") const;

    // A script whose root block walks down to the sandbox (NoRemove at every level above it)
    // and applies `body` there. With `closed` false the blocks are left open.
    std::wstring Script(const std::wstring& body, bool closed = true) const;

    // The sandbox tree, its lines named from the sandbox key ("K " for it).
    Tree Dump() const;

    // Creates a key (and its parents) below the sandbox, with a REG_SZ default value if given.
    void AddKey(const std::wstring& relative, const wchar_t* defaultValue = nullptr) const;
    bool Has(const std::wstring& relative) const { return KeyExists(HKEY_CURRENT_USER, path(relative)); }

private:
    RegistrySandbox registry_;
    ScopedAppKey key_;
};

// The module's registration script (resources/stavrel.rgs, carried by the test program as
// REGISTRY 101) and the text inside its root block.
std::wstring RealScript();
std::wstring RealScriptBody();

}  // namespace corvane::test
