#include "keystore/stavrel.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#else
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cwchar>
#include <utility>

#include "common/hresult.h"
#include "common/value_read.h"
#include "keystore/expansion.h"

namespace corvane {
namespace {

constexpr wchar_t kVendor[] = L"Ombrith";
constexpr wchar_t kRoot[] = L"Software";
constexpr wchar_t kSeparator = L'\\';
constexpr wchar_t kVendorWarning[] = L"You may not change the Vendor property";
constexpr wchar_t kCaption[] = L"Corvane";
// The longest text a put takes: its byte count with the NUL must fit a DWORD, and its
// characters a BSTR.
constexpr size_t kLongestText = (0xFFFFFFFFu - sizeof(wchar_t)) / sizeof(wchar_t) - 2;
// The registry's documented limits for the path that one call opens or creates: at most 32
// levels, each key name at most 255 characters. Past them the registry refuses the path or cuts
// it (a cut path names another key), so such a path is treated as refused without a call.
constexpr UINT kMostKeyLevels = 32;
constexpr UINT kLongestKeyName = 255;

// The first NUL among the `limit` characters at `text` from `i` on, or `limit`.
size_t FindNulByCharacter(const wchar_t* text, size_t i, size_t limit) noexcept {
    for (; i < limit; ++i)
        if (text[i] == L'\0') return i;
    return limit;
}

// The same, eight characters at a time: the C library goes one at a time, which costs a large
// value a good part of what the object adds to its registry calls. Blocks are aligned, so none
// crosses a page: a scan without a limit reads no page that its string does not reach.
#if defined(__aarch64__)
// Every ARM64 processor that runs Windows has NEON.
size_t FindNul(const wchar_t* text, size_t limit) noexcept {
    size_t i = 0;
    constexpr size_t kBytes = sizeof(uint16x8_t);
    for (; i < limit && reinterpret_cast<std::uintptr_t>(text + i) % kBytes != 0; ++i)
        if (text[i] == L'\0') return i;
    constexpr size_t kBlock = kBytes / sizeof(wchar_t);
    for (; limit - i >= kBlock; i += kBlock) {
        const uint16x8_t block = vld1q_u16(reinterpret_cast<const uint16_t*>(text + i));
        if (vmaxvq_u16(vceqzq_u16(block)) != 0) break;
    }
    return FindNulByCharacter(text, i, limit);
}
#else
__attribute__((target("sse2"))) size_t FindNulBySse2(const wchar_t* text, size_t limit) noexcept {
    size_t i = 0;
    for (; i < limit && reinterpret_cast<std::uintptr_t>(text + i) % sizeof(__m128i) != 0; ++i)
        if (text[i] == L'\0') return i;
    const __m128i zero = _mm_setzero_si128();
    constexpr size_t kBlock = sizeof(__m128i) / sizeof(wchar_t);
    for (; limit - i >= kBlock; i += kBlock) {
        const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)) != 0) break;
    }
    return FindNulByCharacter(text, i, limit);
}

size_t FindNul(const wchar_t* text, size_t limit) noexcept {
#if !defined(__SSE2__)
    if (!::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) return FindNulByCharacter(text, 0, limit);
#endif
    return FindNulBySse2(text, limit);
}
#endif

// A caller's text up to its first NUL. Scanned to the NUL and not bounded by SysStringLen:
// callers pass plain wide strings where a BSTR is declared. A null BSTR has no text.
HRESULT CallerTextLength(BSTR text, UINT& length) noexcept {
    length = 0;
    if (!text) return S_OK;
    const size_t n = FindNul(text, static_cast<size_t>(-1));
    if (n > kLongestText) return E_OUTOFMEMORY;
    length = static_cast<UINT>(n);
    return S_OK;
}

// True when every key name of the path and the number of its levels are within the registry's
// limits.
bool WithinKeyLimits(const SeamBstr& path) noexcept {
    const wchar_t* text = path.get();
    const UINT length = TextLength(path);
    UINT levels = 1;
    UINT name = 0;
    for (UINT i = 0; i < length; ++i) {
        if (text[i] != kSeparator) {
            if (++name > kLongestKeyName) return false;
        } else if (++levels > kMostKeyLevels) {
            return false;
        } else {
            name = 0;
        }
    }
    return true;
}

// The BSTR that becomes Value as the room of a read: (bytes - 1) / 2 characters and the
// terminator's place hold `bytes` bytes, so data that ends in its NUL fills the string exactly.
// A larger room replaces the string, it is not allocated beside it.
class BstrRoom final : public ValueRoom {
public:
    explicit BstrRoom(SeamBstr& text) noexcept : text_(text) {}
    BYTE* Room(DWORD bytes) noexcept override {
        text_.reset();
        if (!AssignText(text_, nullptr, bytes ? (bytes - 1) / sizeof(wchar_t) : 0)) return nullptr;
        return reinterpret_cast<BYTE*>(text_.get());
    }

private:
    SeamBstr& text_;
};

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
HRESULT CStavrel::CopyField(const SeamBstr& field, BSTR* pVal) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, pVal);
    *pVal = nullptr;
    if (!field.get()) return S_OK;
    *pVal = memory_.SysAllocStringLen(field.get(), TextLength(field));
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

// Stores a copy of the caller's text up to its first NUL; a null BSTR makes the field absent.
HRESULT CStavrel::PutText(SeamBstr& field, BSTR text) noexcept {
    field.reset();
    if (!text) return S_OK;
    UINT length = 0;
    CORVANE_RETURN_IF_FAILED(CallerTextLength(text, length));
    return AssignText(field, text, length) ? S_OK : E_OUTOFMEMORY;
}

// Writes the caller's text up to its first NUL, that NUL included, straight from the caller's
// string: Value's copy of it would never be read, as every get reads the registry afresh.
HRESULT CStavrel::PutValue(BSTR text, DWORD type) noexcept {
    UINT length = 0;
    CORVANE_RETURN_IF_FAILED(CallerTextLength(text, length));
    return WriteValue(text ? text : L"", length, type);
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
    *pVal = value_.release();  // the text read is the result: no copy
    return S_OK;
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

// Expands the references in the text read; hands out that text itself where there is nothing
// to expand or the expansion cannot be had whole.
HRESULT CStavrel::Expand(BSTR* pVal) noexcept {
    SeamBstr expanded(memory_);
    const HRESULT hr = ExpandReferences(environment_, memory_, value_.get(), TextLength(value_), expanded);
    if (FAILED(hr)) {
        value_.reset();
        return hr;
    }
    *pVal = expanded.get() ? expanded.release() : value_.release();
    value_.reset();
    return S_OK;
}

// Software\<Vendor>\<ApplicationName>; absent parts count as empty, nothing is escaped.
HRESULT CStavrel::BuildPath(SeamBstr& path) noexcept {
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
HRESULT CStavrel::OpenAppKey(REGSAM access, SeamKey& key, bool& opened) noexcept {
    opened = false;
    SeamBstr path(memory_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    if (!WithinKeyLimits(path)) return S_OK;
    opened = registry_.RegOpenKeyExW(HKEY_CURRENT_USER, path.get(), 0, access, key.put()) == ERROR_SUCCESS;
    return S_OK;
}

HRESULT CStavrel::KeyExists(bool& exists) noexcept {
    SeamKey key(registry_);
    return OpenAppKey(KEY_QUERY_VALUE, key, exists);
}

HRESULT CStavrel::CreateAppKey(bool& created) noexcept {
    created = false;
    SeamBstr path(memory_);
    CORVANE_RETURN_IF_FAILED(BuildPath(path));
    if (!WithinKeyLimits(path)) return S_OK;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    SeamKey key(registry_);
    DWORD disposition = 0;
    created = registry_.RegCreateKeyExW(HKEY_CURRENT_USER, path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_CREATE_SUB_KEY, &security, key.put(), &disposition) == ERROR_SUCCESS;
    return S_OK;
}

// Reads the value named by KeyName into Value. `read` is true when a value with at least one
// byte of data was read; every registry failure leaves it false (and Value empty).
HRESULT CStavrel::ReadValue(bool& read) noexcept {
    read = false;
    value_.reset();
    SeamKey key(registry_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_QUERY_VALUE, key, opened));
    if (!opened) return S_OK;

    SeamBstr data(memory_);
    DWORD got = 0;
    CORVANE_RETURN_IF_FAILED(QueryData(key.get(), data, got));
    if (!data) return S_OK;

    // The text: the data up to its first NUL or its end; an odd last byte is ignored.
    wchar_t* text = data.get();
    const UINT capacity = TextLength(data);
    const UINT length = static_cast<UINT>(FindNul(text, got / sizeof(wchar_t)));
    if (length == capacity) {
        text[length] = L'\0';
    } else if (!AssignText(data, text, length)) {  // an embedded NUL, no NUL at the end, or shrunk
        return E_OUTOFMEMORY;
    }
    value_ = std::move(data);
    read = true;
    return S_OK;
}

// Reads the value's data straight into the BSTR that becomes Value, `got` bytes of it; `data`
// stays null where there is no data to read. Nothing is cleared first: the read overwrites it.
// The bounded read asks again, into room above the largest size seen, for data that grew
// since it was measured; a value that holds no data, or whose data query delivers none (a
// writer emptied it in between), reads as absent. Whatever ends the read leaves no string behind.
HRESULT CStavrel::QueryData(HKEY key, SeamBstr& data, DWORD& got) noexcept {
    BstrRoom room(data);
    ValueData read;
    const HRESULT hr = ReadRegistryValue(registry_, key, keyName_.get(), NoData::Absent, room, read);
    if (FAILED(hr) || read.status != ERROR_SUCCESS) data.reset();
    got = read.bytes;
    return hr;
}

// Writes `length` characters of `text` and the NUL after them under KeyName with the given
// type, if the application key can be opened. The registry's answer goes no further.
HRESULT CStavrel::WriteValue(const wchar_t* text, UINT length, DWORD type) noexcept {
    SeamKey key(registry_);
    bool opened = false;
    CORVANE_RETURN_IF_FAILED(OpenAppKey(KEY_SET_VALUE, key, opened));
    if (!opened) return S_OK;
    const DWORD bytes = (length + 1) * sizeof(wchar_t);
    registry_.RegSetValueExW(key.get(), keyName_.get(), 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    return S_OK;
}

}  // namespace corvane
