// The OLE Automation type-library calls of the dispatch support and of registration, behind a
// seam; RealTypeLibraries() calls oleaut32.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/module_seam.h"

namespace corvane {

class TypeLibrarySeam {
public:
    // The library registered for this version.
    virtual HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) = 0;
    virtual HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) = 0;
    virtual HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) = 0;
    // Looked up at run time in the system's own oleaut32; S_FALSE where it does not offer it.
    virtual HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) = 0;
    // Makes RegisterTypeLib follow a mapped HKEY_CLASSES_ROOT, where oleaut32 offers it.
    virtual void OaEnablePerUserTLibRegistration() = 0;

protected:
    ~TypeLibrarySeam() = default;
};

// oleaut32's own calls. Those that not every oleaut32 offers are looked up at run time in the
// oleaut32 the DLL imports, found through `modules` (no load with a search flag, which Windows
// before 8 refuses without an update). RealTypeLibraries() is one over RealModules().
class OleAutTypeLibraries final : public TypeLibrarySeam {
public:
    constexpr explicit OleAutTypeLibraries(ModuleSeam& modules) noexcept : modules_(modules) {}
    HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) override;
    HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) override;
    HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) override;
    HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) override;
    void OaEnablePerUserTLibRegistration() override;

private:
    // The named function of the loaded oleaut32; null where it is not offered.
    FARPROC Function(const char* name) noexcept;
    ModuleSeam& modules_;
};

TypeLibrarySeam& RealTypeLibraries() noexcept;

}  // namespace corvane
