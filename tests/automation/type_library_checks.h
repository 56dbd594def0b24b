// The contents CORVANELib must hold, checked through ITypeLib and ITypeInfo, and the ways the
// tests get hold of the library: the copy the built DLL carries, or the registered copy.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/handles.h"
#include "support/constants.h"

namespace corvane::test {

// The library embedded in the built Corvane.dll, loaded without registering it.
ComPtr<ITypeLib> LoadDllTypeLib();

// The system kind of this architecture's library: SYS_WIN32 on x86, SYS_WIN64 on x64.
constexpr SYSKIND kSysKind = kIs64Bit ? SYS_WIN64 : SYS_WIN32;

// Every attribute, type description and member of the library, with gtest expectations.
void ExpectStavrelLibrary(ITypeLib* lib);

// Registers the DLL's library with RegisterTypeLib for the life of the object, and
// unregisters it afterwards (also before, so that a leftover registration does not count).
class ScopedTypeLibRegistration {
public:
    ScopedTypeLibRegistration();
    ~ScopedTypeLibRegistration();
    ScopedTypeLibRegistration(const ScopedTypeLibRegistration&) = delete;
    ScopedTypeLibRegistration& operator=(const ScopedTypeLibRegistration&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// Removes this architecture's registration of CORVANELib 1.0, if any.
void UnregisterStavrelTypeLib();

}  // namespace corvane::test
