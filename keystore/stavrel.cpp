#include "keystore/stavrel.h"

#include <cstring>
#include <cwchar>
#include <limits>

#include "common/hresult.h"

namespace corvane {
namespace {

constexpr wchar_t kVendor[] = L"Ombrith";
constexpr wchar_t kRoot[] = L"Software";
constexpr wchar_t kSeparator = L'\\';
constexpr wchar_t kVendorWarning[] = L"You may not change the Vendor property";
constexpr wchar_t kCaption[] = L"Corvane";
// ExpandEnvironmentStringsW's first buffer, in characters, terminating NUL included.
constexpr DWORD kExpandBuffer = 1024;

// A caller's text up to its first NUL; a null BSTR has no text.
UINT BstrTextLength(BSTR text) noexcept {
    return text ? static_cast<UINT>(::wcsnlen(text, ::SysStringLen(text))) : 0;
}

}  // namespace

CStavrel::CStavrel(const StavrelSeams& seams) noexcept
    : registry_(seams.registry),
      memory_(seams.memory),
      environment_(seams.environment),
      messageBox_(seams.messageBox),
      vendor_(memory_),
      applicationName_(memory_),
      keyName_(memory_),
      value_(memory_) {}

HRESULT CStavrel::Initialize() noexcept {
    if (!AssignText(vendor_, kVendor, static_cast<UINT>(std::wcslen(kVendor)))) return E_OUTOFMEMORY;
    if (!AssignText(applicationName_, L"", 0)) return E_OUTOFMEMORY;
    if (!AssignText(keyName_, L"", 0)) return E_OUTOFMEMORY;
    if (!AssignText(value_, L"", 0)) return E_OUTOFMEMORY;
    return S_OK;
}

// A new copy of a field, or null for an absent one.
HRESULT CStavrel::CopyField(const PlatformBstr& field, BSTR* pVal) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    if (!field.get()) return S_OK;
    *pVal = memory_.SysAllocStringLen(field.get(), TextLength(field));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// Stores a copy of the caller's text up to its first NUL; a null BSTR makes the field absent.
HRESULT CStavrel::PutText(PlatformBstr& field, BSTR text) noexcept {
    if (!text) {
        field.reset();
        return S_OK;
    }
    return AssignText(field, text, BstrTextLength(text)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CStavrel::PutValue(BSTR text, DWORD type) noexcept {
    CORVANE_RETURN_IF_FAILED(PutText(value_, text));
    return WriteValue(type);
}

STDMETHODIMP CStavrel::get_ApplicationName(BSTR* pVal) { return CopyField(applicationName_, pVal); }
STDMETHODIMP CStavrel::put_ApplicationName(BSTR newVal) { return PutText(applicationName_, newVal); }
STDMETHODIMP CStavrel::get_KeyName(BSTR* pVal) { return CopyField(keyName_, pVal); }
STDMETHODIMP CStavrel::put_KeyName(BSTR newVal) { return PutText(keyName_, newVal); }
STDMETHODIMP CStavrel::get_Vendor(BSTR* pVal) { return CopyField(vendor_, pVal); }

STDMETHODIMP CStavrel::put_Vendor(BSTR) {
    messageBox_.MessageBoxW(nullptr, kVendorWarning, kCaption, MB_ICONWARNING);
    return E_FAIL;
}

STDMETHODIMP CStavrel::get_Value(BSTR* pVal) {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    bool read = false;
    CORVANE_RETURN_IF_FAILED(ReadValue(read));
    return read ? CopyField(value_, pVal) : S_OK;
}

STDMETHODIMP CStavrel::put_Value(BSTR newVal) { return PutValue(newVal, REG_SZ); }
STDMETHODIMP CStavrel::put_ExpandableValue(BSTR newVal) { return PutValue(newVal, REG_EXPAND_SZ); }

STDMETHODIMP CStavrel::CreateKey(VARIANT_BOOL* pVal) {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = VARIANT_FALSE;
    bool ok = false;
    CORVANE_RETURN_IF_FAILED(KeyExists(ok));
    if (!ok) CORVANE_RETURN_IF_FAILED(CreateAppKey(ok));
    *pVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CStavrel::get_ExpandedValue(BSTR* pVal) {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    bool read = false;
    CORVANE_RETURN_IF_FAILED(ReadValue(read));
    return read ? Expand(pVal) : S_OK;
}

// Expands the references in Value. When the text needs more than the first buffer, expands
// again into a buffer of the size reported, so the result is always complete.
HRESULT CStavrel::Expand(BSTR* pVal) noexcept {
    const wchar_t* text = value_.get() ? value_.get() : L"";
    DWORD size = kExpandBuffer;
    for (;;) {
        PlatformBuffer buffer = AllocateBuffer(memory_, size * sizeof(wchar_t));
        CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, buffer.get());
        const DWORD needed = environment_.ExpandEnvironmentStringsW(text, static_cast<wchar_t*>(buffer.get()), size);
        if (needed == 0) return CopyField(value_, pVal);
        if (needed <= size) {
            *pVal = memory_.SysAllocStringLen(static_cast<wchar_t*>(buffer.get()), static_cast<UINT>(::wcsnlen(static_cast<wchar_t*>(buffer.get()), needed)));
            return *pVal ? S_OK : E_OUTOFMEMORY;
        }
        size = needed;
    }
}

// Software\<Vendor>\<ApplicationName>; absent parts count as empty, nothing is escaped.
HRESULT CStavrel::BuildPath(PlatformBstr& path) noexcept {
    const UINT rootLength = static_cast<UINT>(std::wcslen(kRoot));
    const UINT vendorLength = TextLength(vendor_);
    const UINT appLength = TextLength(applicationName_);
    const UINT total = rootLength + 1 + vendorLength + 1 + appLength;
    if (!AssignText(path, nullptr, total)) return E_OUTOFMEMORY;
    wchar_t* out = path.get();
    wmemcpy(out, kRoot, rootLength);
    out += rootLength;
    *out++ = kSeparator;
    if (vendorLength) wmemcpy(out, vendor_.get(), vendorLength);
    out += vendorLength;
    *out++ = kSeparator;
    if (appLength) wmemcpy(out, applicationName_.get(), appLength);
    out[appLength] = L'\0';
    return S_OK;
}

// Opens the application key with the given access; `opened` says whether it could be.
HRESULT CStavrel::OpenAppKey(REGSAM access, PlatformKey& key, bool& opened) noexcept {
    opened = false;
    PlatformBstr path(memory_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    opened = registry_.RegOpenKeyExW(HKEY_CURRENT_USER, path.get(), 0, access, key.put()) == ERROR_SUCCESS;
    return S_OK;
}

HRESULT CStavrel::KeyExists(bool& exists) noexcept {
    PlatformKey key(registry_);
    return OpenAppKey(KEY_QUERY_VALUE, key, exists);
}

HRESULT CStavrel::CreateAppKey(bool& created) noexcept {
    created = false;
    PlatformBstr path(memory_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PlatformKey key(registry_);
    DWORD disposition = 0;
    created = registry_.RegCreateKeyExW(HKEY_CURRENT_USER, path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_CREATE_SUB_KEY, &security, key.put(), &disposition) == ERROR_SUCCESS;
    return S_OK;
}

// Reads the value named by KeyName into Value. `read` is true when a value with at least one
// byte of data was read; every registry failure leaves it false.
HRESULT CStavrel::ReadValue(bool& read) noexcept {
    read = false;
    value_.reset();
    PlatformKey key(registry_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_QUERY_VALUE, key, opened));
    if (!opened) return S_OK;

    DWORD type = 0;
    DWORD bytes = 0;
    if (registry_.RegQueryValueExW(key.get(), keyName_.get(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes == 0)
        return S_OK;
    if (bytes > std::numeric_limits<DWORD>::max() - sizeof(wchar_t)) return E_OUTOFMEMORY;

    // Room for the data and one NUL code unit after it; an odd last byte is ignored.
    PlatformBuffer buffer = AllocateBuffer(memory_, static_cast<std::size_t>(bytes) + sizeof(wchar_t));
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, buffer.get());
    std::memset(buffer.get(), 0, static_cast<std::size_t>(bytes) + sizeof(wchar_t));
    DWORD got = bytes;
    if (registry_.RegQueryValueExW(key.get(), keyName_.get(), nullptr, &type, static_cast<BYTE*>(buffer.get()), &got) !=
        ERROR_SUCCESS)
        return S_OK;

    const wchar_t* text = static_cast<wchar_t*>(buffer.get());
    if (!AssignText(value_, text, static_cast<UINT>(::wcsnlen(text, got / sizeof(wchar_t))))) return E_OUTOFMEMORY;
    read = true;
    return S_OK;
}

// Writes Value under KeyName with the given type, if the application key can be opened.
// The registry's answer goes no further.
HRESULT CStavrel::WriteValue(DWORD type) noexcept {
    PlatformKey key(registry_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_SET_VALUE, key, opened));
    if (!opened) return S_OK;
    const wchar_t* text = value_.get() ? value_.get() : L"";
    const DWORD bytes = (TextLength(value_) + 1) * sizeof(wchar_t);
    registry_.RegSetValueExW(key.get(), keyName_.get(), 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    return S_OK;
}

}  // namespace corvane
