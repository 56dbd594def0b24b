// A client for the registration-free tests: asks COM for Stavrel in every way a program would,
// and prints one "name=value" line per step, then "done". It carries no manifest of its own:
// the test runs it once with an application manifest beside it that depends on the
// Ombrith.Corvane assembly, and once without, with the same DLL beside it and nothing registered.
//   corvane_regfree_client <application>
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "common/handles.h"
#include "common/hresult.h"
#include "corvane.h"

namespace {

using corvane::ComPtr;
using corvane::UniqueBstr;
using corvane::UniqueVariant;

void PrintHr(const char* name, HRESULT hr) { std::printf("%s=0x%08lx\n", name, static_cast<unsigned long>(hr)); }

// A created object that answers IStavrel and its own Vendor is a Stavrel.
HRESULT CheckStavrel(IUnknown* object) {
    ComPtr<IStavrel> stavrel;
    CORVANE_RETURN_IF_FAILED(object->QueryInterface(IID_IStavrel, stavrel.put_void()));
    UniqueBstr vendor;
    CORVANE_RETURN_IF_FAILED(stavrel->get_Vendor(vendor.put()));
    return vendor.get() && std::wstring(vendor.get()) == L"Ombrith" ? S_OK : E_UNEXPECTED;
}

HRESULT Create(REFCLSID clsid) {
    ComPtr<IUnknown> object;
    CORVANE_RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void()));
    return CheckStavrel(object.get());
}

// CLSIDFromProgID, then an object from what it answered. An activation context may answer a
// CLSID of its own making for the ProgID, so "clsid" tells whether it is the class's.
void ByProgId(const char* name, const wchar_t* progId) {
    CLSID clsid = {};
    const HRESULT found = ::CLSIDFromProgID(progId, &clsid);
    std::printf("%s_clsid=%s\n", name,
                FAILED(found)                          ? "none"
                : ::IsEqualCLSID(clsid, CLSID_Stavrel) ? "same"
                                                       : "other");
    PrintHr(name, FAILED(found) ? found : Create(clsid));
}

HRESULT Invoke(IDispatch* dispatch, const wchar_t* member, WORD flags, VARIANT* arg, VARIANT* result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    CORVANE_RETURN_IF_FAILED(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {};
    if (arg) params = {arg, &named, 1, 1};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

HRESULT PutText(IDispatch* dispatch, const wchar_t* member, const wchar_t* text) {
    UniqueVariant arg;
    V_VT(arg.get()) = VT_BSTR;
    V_BSTR(arg.get()) = ::SysAllocString(text);
    return Invoke(dispatch, member, DISPATCH_PROPERTYPUT, arg.get(), nullptr);
}

// By name through IDispatch, as a script host would: the names and the calls are answered from
// the type library that the activation context names.
HRESULT LateBound(const wchar_t* application, std::string& value) {
    ComPtr<IDispatch> dispatch;
    CORVANE_RETURN_IF_FAILED(
        ::CoCreateInstance(CLSID_Stavrel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.put_void()));
    CORVANE_RETURN_IF_FAILED(PutText(dispatch.get(), L"ApplicationName", application));
    CORVANE_RETURN_IF_FAILED(PutText(dispatch.get(), L"KeyName", L"RegistrationFree"));
    UniqueVariant created;
    CORVANE_RETURN_IF_FAILED(Invoke(dispatch.get(), L"CreateKey", DISPATCH_METHOD, nullptr, created.get()));
    CORVANE_RETURN_IF_FAILED(PutText(dispatch.get(), L"Value", L"no registry entries"));
    UniqueVariant read;
    CORVANE_RETURN_IF_FAILED(Invoke(dispatch.get(), L"Value", DISPATCH_PROPERTYGET, nullptr, read.get()));
    if (V_VT(read.get()) != VT_BSTR) return DISP_E_TYPEMISMATCH;
    for (const wchar_t* c = V_BSTR(read.get()); c && *c; ++c) value += static_cast<char>(*c < 128 ? *c : '?');
    return S_OK;
}

void Run(const wchar_t* application) {
    PrintHr("clsid", Create(CLSID_Stavrel));
    ByProgId("progid", L"Ombrith.Stavrel");
    ByProgId("progid1", L"Ombrith.Stavrel.1");

    ComPtr<ITypeLib> lib;
    PrintHr("typelib", ::LoadRegTypeLib(LIBID_CORVANELib, 1, 0, 0, lib.put()));

    std::string value;
    PrintHr("late", LateBound(application, value));
    std::printf("late_value=%s\n", value.c_str());

    // The DLL that COM loaded, if any.
    wchar_t dll[MAX_PATH] = {};
    if (HMODULE loaded = ::GetModuleHandleW(L"Corvane.dll")) ::GetModuleFileNameW(loaded, dll, MAX_PATH);
    std::printf("dll=%ls\n", dll);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::printf("usage: corvane_regfree_client <application>\n");
        return 1;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    Run(argv[1]);
    ::CoUninitialize();
    std::printf("done\n");
    return 0;
}
