// The OLE Automation type-library calls of the dispatch support and of registration, behind a
// seam; RealTypeLibraries() calls oleaut32.
#pragma once

#include <windows.h>
#include <oaidl.h>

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

TypeLibrarySeam& RealTypeLibraries() noexcept;

}  // namespace corvane
