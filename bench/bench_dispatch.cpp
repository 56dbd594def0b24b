// Late binding against its alternatives: a name looked up in the holder's cache against the
// same lookup by ITypeInfo::GetIDsOfNames, and a late-bound property get against the vtable
// call. The library is the one the built DLL beside this program carries, so nothing needs
// to be registered.
#include <string>

#include "automation/type_info_holder.h"
#include "bench/bench.h"
#include "common/handles.h"
#include "corvane.h"
#include "keystore/stavrel.h"
#include "server/module.h"
#include "support/paths.h"

namespace corvane::bench {
namespace {

using test::CorvaneDllPath;

// The library the DLL carries, found without registration.
class DllLibraries final : public TypeLibrarySeam {
public:
    HRESULT LoadRegTypeLib(REFGUID, WORD, WORD, LCID, ITypeLib** lib) override {
        return ::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_NONE, lib);
    }
    HRESULT LoadTypeLibEx(LPCOLESTR, REGKIND, ITypeLib**) override { return E_NOTIMPL; }
    HRESULT RegisterTypeLib(ITypeLib*, LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) override { return E_NOTIMPL; }
    void OaEnablePerUserTLibRegistration() override {}
} g_libraries;

TypeInfoHolder g_holder(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
TypeInfoHolder& Holder() { return g_holder; }

// The key object with the holder's IDispatch; lives on the stack, so counting is all it does.
class BenchStavrel final : public DispatchImpl<CStavrel, &Holder> {
public:
    BenchStavrel() noexcept
        : DispatchImpl(StavrelSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox()}) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IStavrel) return E_NOINTERFACE;
        *ppv = static_cast<IStavrel*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// A module attached for one case, so that the holder has its lock and termination list.
struct AttachedModule {
    AttachedModule() {
        static ObjectMapEntry emptyMap[] = {{}};
        module.Attach(::GetModuleHandleW(nullptr), emptyMap);
    }
    ~AttachedModule() { module.Detach(); }
    Module module{
        PlatformSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox(), RealModules(), g_libraries}};
};

void Report(const char* first, const char* second, const Pair& p) {
    std::printf("  %-32s %9.4f us\n  %-32s %9.4f us\n  ratio (second / first): %.1fx\n", first, p.first_us, second,
                p.second_us, p.first_us > 0 ? p.second_us / p.first_us : 0.0);
}

}  // namespace

CORVANE_BENCH(dispatch_names) {
    AttachedModule attached;
    BenchStavrel object;
    if (FAILED(object.Initialize())) return;
    LPOLESTR name = const_cast<LPOLESTR>(L"ApplicationName");
    DISPID id = 0;
    ComPtr<ITypeInfo> info;
    if (FAILED(object.GetTypeInfo(0, 0, info.put())) || !info) {
        std::printf("  the type library could not be loaded from %ls\n", CorvaneDllPath().c_str());
        return;
    }
    Pair p = Interleaved(
        20, 20000, [&] { object.GetIDsOfNames(IID_NULL, &name, 1, 0, &id); },
        [&] { info->GetIDsOfNames(&name, 1, &id); });
    Report("GetIDsOfNames, name cache", "ITypeInfo::GetIDsOfNames", p);
}

CORVANE_BENCH(dispatch_invoke) {
    AttachedModule attached;
    BenchStavrel object;
    if (FAILED(object.Initialize())) return;
    UniqueBstr app(::SysAllocString(L"BenchApplication"));
    object.put_ApplicationName(app.get());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    UniqueVariant result;
    if (FAILED(object.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr))) {
        std::printf("  the type library could not be loaded from %ls\n", CorvaneDllPath().c_str());
        return;
    }
    IStavrel* early = &object;
    Pair p = Interleaved(
        20, 20000,
        [&] {
            UniqueBstr value;
            early->get_ApplicationName(value.put());
        },
        [&] { object.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr); });
    Report("get ApplicationName, vtable", "get ApplicationName, Invoke", p);
}

}  // namespace corvane::bench
