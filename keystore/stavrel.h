// CStavrel: the key object. Holds Vendor, ApplicationName, KeyName and Value, and keeps one
// string value for the current user under HKCU\Software\<Vendor>\<ApplicationName>.
// It implements the eleven members of IStavrel; IUnknown and IDispatch are supplied by the
// classes that give the object its COM identity.
#pragma once

#include "common/environment_seam.h"
#include "common/memory_seam.h"
#include "common/message_box_seam.h"
#include "common/registry_seam.h"
#include "corvane.h"

namespace corvane {

// What the key object calls Windows through.
struct StavrelSeams {
    RegistrySeam& registry;
    MemorySeam& memory;
    EnvironmentSeam& environment;
    MessageBoxSeam& messageBox;
};

class CStavrel : public IStavrel {
public:
    explicit CStavrel(const StavrelSeams& seams) noexcept;
    CStavrel(const CStavrel&) = delete;
    CStavrel& operator=(const CStavrel&) = delete;

    // Sets the fields to their initial values; E_OUTOFMEMORY when a string cannot be allocated
    // (whatever was built is freed by the destructor).
    HRESULT Initialize() noexcept;

    STDMETHODIMP get_ApplicationName(BSTR* pVal) override;
    STDMETHODIMP put_ApplicationName(BSTR newVal) override;
    STDMETHODIMP get_KeyName(BSTR* pVal) override;
    STDMETHODIMP put_KeyName(BSTR newVal) override;
    STDMETHODIMP get_Value(BSTR* pVal) override;
    STDMETHODIMP put_Value(BSTR newVal) override;
    STDMETHODIMP get_Vendor(BSTR* pVal) override;
    STDMETHODIMP put_Vendor(BSTR newVal) override;
    STDMETHODIMP CreateKey(VARIANT_BOOL* pVal) override;
    STDMETHODIMP put_ExpandableValue(BSTR newVal) override;
    STDMETHODIMP get_ExpandedValue(BSTR* pVal) override;

protected:
    ~CStavrel() = default;

private:
    HRESULT CopyField(const SeamBstr& field, BSTR* pVal) noexcept;
    HRESULT PutText(SeamBstr& field, BSTR text) noexcept;
    HRESULT PutValue(BSTR text, DWORD type) noexcept;
    HRESULT BuildPath(SeamBstr& path) noexcept;
    HRESULT Expand(BSTR* pVal) noexcept;

    HRESULT OpenAppKey(REGSAM access, SeamKey& key, bool& opened) noexcept;
    HRESULT KeyExists(bool& exists) noexcept;
    HRESULT CreateAppKey(bool& created) noexcept;
    HRESULT ReadValue(bool& read) noexcept;
    HRESULT QueryData(HKEY key, SeamBstr& data, DWORD& got) noexcept;
    HRESULT WriteValue(const wchar_t* text, UINT length, DWORD type) noexcept;

    RegistrySeam& registry_;
    MemorySeam& memory_;
    EnvironmentSeam& environment_;
    MessageBoxSeam& messageBox_;
    SeamBstr vendor_;
    SeamBstr applicationName_;
    SeamBstr keyName_;
    // The text of the last read, from the read until the get that made it hands it out; empty
    // between calls. A put writes the caller's text straight to the registry, since no member
    // returns Value without reading it afresh first.
    SeamBstr value_;
};

}  // namespace corvane
