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

CStavrel::CStavrel(Platform& platform) noexcept
    : platform_(platform), vendor_(platform), applicationName_(platform), keyName_(platform), value_(platform) {}

HRESULT CStavrel::Initialize() noexcept {
    if (!vendor_.assign(kVendor, static_cast<UINT>(std::wcslen(kVendor)))) return E_OUTOFMEMORY;
    if (!applicationName_.assign(L"", 0)) return E_OUTOFMEMORY;
    if (!keyName_.assign(L"", 0)) return E_OUTOFMEMORY;
    if (!value_.assign(L"", 0)) return E_OUTOFMEMORY;
    return S_OK;
}

// A new copy of a field, or null for an absent one.
HRESULT CStavrel::CopyField(const PlatformBstr& field, BSTR* pVal) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    if (!field.get()) return S_OK;
    *pVal = platform_.SysAllocStringLen(field.get(), field.length());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// Stores a copy of the caller's text up to its first NUL; a null BSTR makes the field absent.
HRESULT CStavrel::PutText(PlatformBstr& field, BSTR text) noexcept {
    if (!text) {
        field.reset();
        return S_OK;
    }
    return field.assign(text, BstrTextLength(text)) ? S_OK : E_OUTOFMEMORY;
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
    platform_.MessageBoxW(nullptr, kVendorWarning, kCaption, MB_ICONWARNING);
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
        PlatformBuffer buffer(platform_, size * sizeof(wchar_t));
        CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, buffer.get());
        const DWORD needed = platform_.ExpandEnvironmentStringsW(text, buffer.get<wchar_t>(), size);
        if (needed == 0) return CopyField(value_, pVal);
        if (needed <= size) {
            *pVal = platform_.SysAllocStringLen(buffer.get<wchar_t>(), static_cast<UINT>(::wcsnlen(buffer.get<wchar_t>(), needed)));
            return *pVal ? S_OK : E_OUTOFMEMORY;
        }
        size = needed;
    }
}

// Software\<Vendor>\<ApplicationName>; absent parts count as empty, nothing is escaped.
HRESULT CStavrel::BuildPath(PlatformBstr& path) noexcept {
    const UINT rootLength = static_cast<UINT>(std::wcslen(kRoot));
    const UINT vendorLength = vendor_.length();
    const UINT appLength = applicationName_.length();
    const UINT total = rootLength + 1 + vendorLength + 1 + appLength;
    if (!path.assign(nullptr, total)) return E_OUTOFMEMORY;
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
    PlatformBstr path(platform_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    HKEY raw = nullptr;
    opened = platform_.RegOpenKeyExW(HKEY_CURRENT_USER, path.get(), 0, access, &raw) == ERROR_SUCCESS;
    if (opened) key.reset(raw);
    return S_OK;
}

HRESULT CStavrel::KeyExists(bool& exists) noexcept {
    PlatformKey key(platform_);
    return OpenAppKey(KEY_QUERY_VALUE, key, exists);
}

HRESULT CStavrel::CreateAppKey(bool& created) noexcept {
    created = false;
    PlatformBstr path(platform_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    PlatformKey key(platform_);
    HKEY raw = nullptr;
    DWORD disposition = 0;
    created = platform_.RegCreateKeyExW(HKEY_CURRENT_USER, path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_CREATE_SUB_KEY, &security, &raw, &disposition) == ERROR_SUCCESS;
    if (created) key.reset(raw);
    return S_OK;
}

// Reads the value named by KeyName into Value. `read` is true when a value with at least one
// byte of data was read; every registry failure leaves it false.
HRESULT CStavrel::ReadValue(bool& read) noexcept {
    read = false;
    value_.reset();
    PlatformKey key(platform_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_QUERY_VALUE, key, opened));
    if (!opened) return S_OK;

    DWORD type = 0;
    DWORD bytes = 0;
    if (platform_.RegQueryValueExW(key.get(), keyName_.get(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes == 0)
        return S_OK;
    if (bytes > std::numeric_limits<DWORD>::max() - sizeof(wchar_t)) return E_OUTOFMEMORY;

    // Room for the data and one NUL code unit after it; an odd last byte is ignored.
    PlatformBuffer buffer(platform_, static_cast<std::size_t>(bytes) + sizeof(wchar_t));
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, buffer.get());
    std::memset(buffer.get(), 0, static_cast<std::size_t>(bytes) + sizeof(wchar_t));
    DWORD got = bytes;
    if (platform_.RegQueryValueExW(key.get(), keyName_.get(), nullptr, &type, buffer.get<BYTE>(), &got) !=
        ERROR_SUCCESS)
        return S_OK;

    const wchar_t* text = buffer.get<wchar_t>();
    if (!value_.assign(text, static_cast<UINT>(::wcsnlen(text, got / sizeof(wchar_t))))) return E_OUTOFMEMORY;
    read = true;
    return S_OK;
}

// Writes Value under KeyName with the given type, if the application key can be opened.
// The registry's answer goes no further.
HRESULT CStavrel::WriteValue(DWORD type) noexcept {
    PlatformKey key(platform_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_SET_VALUE, key, opened));
    if (!opened) return S_OK;
    const wchar_t* text = value_.get() ? value_.get() : L"";
    const DWORD bytes = (value_.length() + 1) * sizeof(wchar_t);
    platform_.RegSetValueExW(key.get(), keyName_.get(), 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    return S_OK;
}

}  // namespace corvane
