#include "check/live_tries.h"

#include <windows.h>
#include <oleauto.h>

#include <iterator>
#include <string>

#include "check/identifiers.h"
#include "common/handles.h"
#include "common/hresult.h"
#include "corvane.h"

namespace corvane::check {

namespace {

constexpr wchar_t kVendorKey[] = L"Software\\Ombrith";

bool KeyExists(const std::wstring& path) {
    UniqueHkey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::wstring GuidText(const CLSID& clsid) {
    wchar_t text[40];
    const int n = ::StringFromGUID2(clsid, text, static_cast<int>(std::size(text)));
    return n > 0 ? std::wstring(text, n - 1) : std::wstring();
}

Try ProgIdTry(const wchar_t* progId, std::wstring& clsidText) {
    CLSID clsid{};
    Try t{true, ::CLSIDFromProgID(progId, &clsid)};
    if (SUCCEEDED(t.hr)) clsidText = GuidText(clsid);
    return t;
}

HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, VARIANT* argument, VARIANT* result) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{argument, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, argument ? 1u : 0u,
                      flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, nullptr);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    return hr == DISP_E_EXCEPTION && FAILED(exception.scode) ? exception.scode : hr;
}

HRESULT PutText(IDispatch* object, DISPID id, const std::wstring& text) {
    UniqueVariant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    return Invoke(object, id, DISPATCH_PROPERTYPUT, value.get(), nullptr);
}

// The members the round trip calls, looked up by name as a script does.
struct Members {
    DISPID applicationName, keyName, createKey, value;
};

HRESULT LookUp(IDispatch* object, Members& ids) {
    const wchar_t* names[] = {L"ApplicationName", L"KeyName", L"CreateKey", L"Value"};
    DISPID* out[] = {&ids.applicationName, &ids.keyName, &ids.createKey, &ids.value};
    for (size_t i = 0; i < std::size(names); ++i) {
        LPOLESTR name = const_cast<LPOLESTR>(names[i]);
        CORVANE_RETURN_IF_FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, out[i]));
    }
    return S_OK;
}

HRESULT RoundTrip(IDispatch* object, const Members& ids, const std::wstring& application, bool& matched) {
    matched = false;
    CORVANE_RETURN_IF_FAILED(PutText(object, ids.applicationName, application));
    CORVANE_RETURN_IF_FAILED(PutText(object, ids.keyName, kScratchValue));
    UniqueVariant created;
    CORVANE_RETURN_IF_FAILED(Invoke(object, ids.createKey, DISPATCH_METHOD, nullptr, created.get()));
    if (created->vt != VT_BOOL || created->boolVal != VARIANT_TRUE) return E_FAIL;
    const std::wstring text = L"corvane-check " + std::to_wstring(::GetTickCount());
    CORVANE_RETURN_IF_FAILED(PutText(object, ids.value, text));
    UniqueVariant read;
    CORVANE_RETURN_IF_FAILED(Invoke(object, ids.value, DISPATCH_PROPERTYGET, nullptr, read.get()));
    matched = read->vt == VT_BSTR && read->bstrVal && text == read->bstrVal;
    return S_OK;
}

// Takes away what the round trip wrote: its own key with the value in it, and the vendor's key
// when the round trip created it (RegDeleteKeyW leaves a key that has subkeys).
void RemoveScratch(const std::wstring& scratchKey, bool vendorExisted) {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, scratchKey.c_str());
    if (!vendorExisted) ::RegDeleteKeyW(HKEY_CURRENT_USER, kVendorKey);
}

std::wstring LoadedServer() {
    HMODULE module = ::GetModuleHandleW(L"Corvane.dll");
    if (!module) return {};
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, n);
}

void ObjectTries(LiveTries& live) {
    ComPtr<IDispatch> object;
    live.create = {true,
                   ::CoCreateInstance(CLSID_Stavrel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.put_void())};
    if (FAILED(live.create.hr)) return;
    live.loadedDll = LoadedServer();
    Members ids{};
    live.names = {true, LookUp(object.get(), ids)};
    if (FAILED(live.names.hr)) return;
    // A key no one has: named with a fresh GUID, and checked to be absent.
    GUID fresh{};
    if (FAILED(::CoCreateGuid(&fresh))) return;
    const std::wstring application = kScratchApplication + GuidText(fresh);
    const std::wstring scratchKey = std::wstring(kVendorKey) + L"\\" + application;
    if (KeyExists(scratchKey)) return;
    const bool vendorExisted = KeyExists(kVendorKey);
    live.putGet = {true, RoundTrip(object.get(), ids, application, live.valueMatched)};
    RemoveScratch(scratchKey, vendorExisted);
}

}  // namespace

LiveTries RunLiveTries() {
    LiveTries live;
    ComApartment apartment;
    if (FAILED(apartment.status())) return live;
    live.ran = true;
    live.progId = ProgIdTry(kProgId, live.progIdClsid);
    live.progId1 = ProgIdTry(kProgId1, live.progId1Clsid);
    ObjectTries(live);
    return live;
}

}  // namespace corvane::check
