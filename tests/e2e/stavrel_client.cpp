// A compiled client of the registered server for the end-to-end tests: creates Stavrel through
// CoCreateInstance by ProgID and drives it early-bound (IStavrel's virtual table) or late-bound
// (IDispatch by name), printing one "name=value" line per step, then "done".
//   corvane_e2e_client early|late <application>
//   corvane_e2e_client unlock <application>: a surplus LockServer(FALSE) before an instance
//   lives, with the run time asked to unload unused libraries while it lives and after.
//   corvane_e2e_client dispparams <application>: Invoke on Value with argument counts that
//   promise arrays which are not there, one line of the HRESULT for each.
// A WH_CBT hook answers the Vendor warning box: it reports the box's caption and text and
// presses OK, so the call returns as it would for a user.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "common/handles.h"
#include "corvane.h"
#include "tests/support/text.h"

namespace {

using corvane::ComPtr;
using corvane::UniqueBstr;
using corvane::UniqueVariant;

HHOOK g_hook = nullptr;

LRESULT CALLBACK AnswerBox(int code, WPARAM wParam, LPARAM lParam) {
    wchar_t className[32] = {};
    HWND box = reinterpret_cast<HWND>(wParam);
    // Other windows of the thread are activated too, once the box is gone.
    if (code == HCBT_ACTIVATE && ::GetClassNameW(box, className, 32) && std::wstring(className) == L"#32770") {
        wchar_t caption[256] = {}, text[256] = {};
        ::GetWindowTextW(box, caption, 256);
        ::GetDlgItemTextW(box, 0xFFFF, text, 256);  // the static control of a message box
        std::printf("box=%ls|%ls\n", caption, text);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return ::CallNextHookEx(g_hook, code, wParam, lParam);
}

std::string Narrow(const wchar_t* text) { return text ? corvane::test::Narrow(text) : std::string(); }

void Print(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }

// The operations both forms of the client perform, in the same order.
class Client {
public:
    virtual ~Client() = default;
    virtual HRESULT Put(const wchar_t* member, const wchar_t* text) = 0;
    virtual HRESULT Get(const wchar_t* member, std::string& text) = 0;
    virtual HRESULT CreateKey(bool& created) = 0;
};

class EarlyBound : public Client {
public:
    explicit EarlyBound(IStavrel* stavrel) : s_(stavrel) {}
    HRESULT Put(const wchar_t* member, const wchar_t* text) override {
        UniqueBstr value(::SysAllocString(text));
        const std::wstring m = member;
        if (m == L"ApplicationName") return s_->put_ApplicationName(value.get());
        if (m == L"KeyName") return s_->put_KeyName(value.get());
        if (m == L"Value") return s_->put_Value(value.get());
        if (m == L"ExpandableValue") return s_->put_ExpandableValue(value.get());
        if (m == L"Vendor") return s_->put_Vendor(value.get());
        return E_INVALIDARG;
    }
    HRESULT Get(const wchar_t* member, std::string& text) override {
        UniqueBstr value;
        const std::wstring m = member;
        HRESULT hr = m == L"Value"           ? s_->get_Value(value.put())
                     : m == L"ExpandedValue" ? s_->get_ExpandedValue(value.put())
                     : m == L"Vendor"        ? s_->get_Vendor(value.put())
                                             : E_INVALIDARG;
        text = Narrow(value.get());
        return hr;
    }
    HRESULT CreateKey(bool& created) override {
        VARIANT_BOOL result = VARIANT_FALSE;
        HRESULT hr = s_->CreateKey(&result);
        created = result == VARIANT_TRUE;
        return hr;
    }

private:
    IStavrel* s_;
};

// Late-bound, as a script host calls: names looked up through GetIDsOfNames, then Invoke.
class LateBound : public Client {
public:
    explicit LateBound(IDispatch* dispatch) : d_(dispatch) {}
    HRESULT Put(const wchar_t* member, const wchar_t* text) override {
        UniqueVariant arg;
        V_VT(arg.get()) = VT_BSTR;
        V_BSTR(arg.get()) = ::SysAllocString(text);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params = {arg.get(), &named, 1, 1};
        return Invoke(member, DISPATCH_PROPERTYPUT, params, nullptr);
    }
    HRESULT Get(const wchar_t* member, std::string& text) override {
        UniqueVariant result;
        DISPPARAMS none = {};
        HRESULT hr = Invoke(member, DISPATCH_PROPERTYGET, none, result.get());
        text = V_VT(result.get()) == VT_BSTR ? Narrow(V_BSTR(result.get())) : std::string();
        return hr;
    }
    HRESULT CreateKey(bool& created) override {
        UniqueVariant result;
        DISPPARAMS none = {};
        HRESULT hr = Invoke(L"CreateKey", DISPATCH_METHOD, none, result.get());
        created = V_VT(result.get()) == VT_BOOL && V_BOOL(result.get()) == VARIANT_TRUE;
        return hr;
    }

private:
    // A member that fails arrives as DISP_E_EXCEPTION carrying its HRESULT, as a script sees it.
    HRESULT Invoke(const wchar_t* member, WORD flags, DISPPARAMS& params, VARIANT* result) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(member);
        HRESULT hr = d_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return hr;
        EXCEPINFO info = {};
        hr = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, nullptr);
        ::SysFreeString(info.bstrSource);
        ::SysFreeString(info.bstrDescription);
        ::SysFreeString(info.bstrHelpFile);
        return hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    }
    IDispatch* d_;
};

#define CHECK(step, expr)                                                                   \
    do {                                                                                    \
        const HRESULT check_hr_ = (expr);                                                   \
        if (FAILED(check_hr_)) {                                                            \
            std::printf("error=%s 0x%08lx\n", step, static_cast<unsigned long>(check_hr_)); \
            return 2;                                                                       \
        }                                                                                   \
    } while (0)

int Drive(Client& c, IDispatch* dispatch, const wchar_t* application) {
    std::string text;
    bool created = false;
    CHECK("application", c.Put(L"ApplicationName", application));

    // Written before the key exists: stores nothing, and reads back empty.
    CHECK("early write", c.Put(L"KeyName", L"Early"));
    CHECK("early write", c.Put(L"Value", L"too early"));
    CHECK("early read", c.Get(L"Value", text));
    Print("early_read", "[" + text + "]");

    CHECK("create key", c.CreateKey(created));
    Print("created", created ? "yes" : "no");

    CHECK("plain write", c.Put(L"KeyName", L"Plain"));
    CHECK("plain write", c.Put(L"Value", L"hello from a script"));
    CHECK("plain read", c.Get(L"Value", text));
    Print("plain", text);

    CHECK("expandable write", c.Put(L"KeyName", L"Expand"));
    CHECK("expandable write", c.Put(L"ExpandableValue", L"%CORVANE_E2E%\\tail"));
    CHECK("stored read", c.Get(L"Value", text));
    Print("stored", text);
    CHECK("expanded read", c.Get(L"ExpandedValue", text));
    Print("expanded", text);

    // Member names are matched without regard to case, whichever form the client uses.
    LateBound byName(dispatch);
    CHECK("other case", byName.Put(L"KEYNAME", L"Plain"));
    CHECK("other case", byName.Get(L"vALUE", text));
    Print("case", text);

    Print("vendor_err", std::to_string(static_cast<long>(c.Put(L"Vendor", L"Someone else"))));
    CHECK("vendor read", c.Get(L"Vendor", text));
    Print("vendor", text);

    // The DLL that COM loaded for the ProgID.
    wchar_t dll[MAX_PATH] = {};
    ::GetModuleFileNameW(::GetModuleHandleW(L"Corvane.dll"), dll, MAX_PATH);
    Print("dll", Narrow(dll));
    return 0;
}

int Run(bool early, const wchar_t* application) {
    CLSID clsid;
    CHECK("progid", ::CLSIDFromProgID(early ? L"Ombrith.Stavrel" : L"Ombrith.Stavrel.1", &clsid));
    ComPtr<IDispatch> dispatch;
    CHECK("create", ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.put_void()));
    if (!early) {
        LateBound late(dispatch.get());
        return Drive(late, dispatch.get(), application);
    }
    ComPtr<IStavrel> stavrel;
    CHECK("query", dispatch->QueryInterface(IID_IStavrel, stavrel.put_void()));
    EarlyBound bound(stavrel.get());
    return Drive(bound, dispatch.get(), application);
}

bool ServerLoaded() { return ::GetModuleHandleW(L"Corvane.dll") != nullptr; }

// The caller gives back a lock it never took, creates an instance and drops the class object.
// If the DLL answered that it could unload, the run time would unload it here and the next call
// into the instance would end this process.
int SurplusUnlock() {
    CLSID clsid;
    CHECK("progid", ::CLSIDFromProgID(L"Ombrith.Stavrel", &clsid));
    ComPtr<IClassFactory> factory;
    CHECK("class object",
          ::CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()));
    CHECK("unlock", factory->LockServer(FALSE));
    ComPtr<IStavrel> stavrel;
    CHECK("create", factory->CreateInstance(nullptr, IID_IStavrel, stavrel.put_void()));
    factory.reset();
    ::CoFreeUnusedLibraries();
    Print("loaded_while_alive", ServerLoaded() ? "yes" : "no");
    UniqueBstr vendor;
    CHECK("vendor", stavrel->get_Vendor(vendor.put()));
    Print("vendor", Narrow(vendor.get()));
    stavrel.reset();

    // The caller balances its mistake; with nothing alive the DLL goes.
    CHECK("class object",
          ::CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()));
    CHECK("lock", factory->LockServer(TRUE));
    factory.reset();
    ::CoFreeUnusedLibraries();
    Print("loaded_after", ServerLoaded() ? "yes" : "no");
    return 0;
}

// Each case would have the type information read through a null array.
int InconsistentDispParams() {
    CLSID clsid;
    CHECK("progid", ::CLSIDFromProgID(L"Ombrith.Stavrel", &clsid));
    ComPtr<IDispatch> dispatch;
    CHECK("create", ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.put_void()));
    LPOLESTR name = const_cast<LPOLESTR>(L"Value");
    DISPID value = 0;
    CHECK("names", dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &value));
    VARIANT arg;
    ::VariantInit(&arg);
    DISPID named = DISPID_PROPERTYPUT;
    struct Case {
        const char* name;
        WORD flags;
        DISPPARAMS params;
    } cases[] = {
        {"args_without_array", DISPATCH_PROPERTYGET, {nullptr, nullptr, 1, 0}},
        {"named_without_array", DISPATCH_PROPERTYPUT, {&arg, nullptr, 1, 1}},
        {"more_named_than_args", DISPATCH_PROPERTYPUT, {&arg, &named, 0, 1}},
    };
    for (Case& c : cases) {
        UniqueVariant result;
        const HRESULT hr = dispatch->Invoke(value, IID_NULL, LOCALE_USER_DEFAULT, c.flags, &c.params, result.get(),
                                            nullptr, nullptr);
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
        Print(c.name, text);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::printf("usage: corvane_e2e_client early|late|unlock|dispparams <application>\n");
        return 1;
    }
    const std::wstring form = argv[1];
    g_hook = ::SetWindowsHookExW(WH_CBT, AnswerBox, nullptr, ::GetCurrentThreadId());
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int code = form == L"unlock"       ? SurplusUnlock()
               : form == L"dispparams" ? InconsistentDispParams()
                                       : Run(form == L"early", argv[2]);
    ::CoUninitialize();
    if (code == 0) std::printf("done\n");
    ::UnhookWindowsHookEx(g_hook);
    return code;
}
