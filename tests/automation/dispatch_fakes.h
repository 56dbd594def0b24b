// What the late-binding tests put around the holder: a COM object built on the key object, a
// type information that wraps the real one to show whether and how it was asked, a type
// library that hands that wrapper out, and a module attached for the length of a test.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "automation/type_info_holder.h"
#include "common/handles.h"
#include "keystore/stavrel.h"
#include "server/module.h"
#include "support/standalone_stavrel.h"

namespace corvane::test {

// A test-only object: the key object with the holder's IDispatch and an IUnknown of its own
// that answers IUnknown, IDispatch and IStavrel with the one pointer. It lives on the stack.
template <TypeInfoHolder& (*Holder)()>
class TestStavrel final : public DispatchImpl<CStavrel, Holder> {
public:
    using DispatchImpl<CStavrel, Holder>::DispatchImpl;
    explicit TestStavrel(FakePlatform& fake) : DispatchImpl<CStavrel, Holder>(SeamsOf(fake)) {}
    ~TestStavrel() { EXPECT_EQ(refs_, 1) << "a reference to the object was kept"; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IStavrel) return E_NOINTERFACE;
        *ppv = static_cast<IStavrel*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(::InterlockedDecrement(&refs_)); }

private:
    LONG refs_ = 1;
};

// Wraps a real type information: forwards what the holder uses, records GetIDsOfNames calls,
// and can fail GetTypeAttr or chosen GetFuncDesc indices. QueryInterface for ITypeInfo2 hands
// out the real one's ITypeInfo2 when offerTypeInfo2 is set, so that the holder's choice shows
// in the pointer it keeps. Calls the holder never makes fail the test.
class WrappedTypeInfo final : public ITypeInfo {
public:
    explicit WrappedTypeInfo(ComPtr<ITypeInfo> real) : real_(std::move(real)) {}
    ~WrappedTypeInfo() { EXPECT_EQ(refs_, 1) << "a reference to the type information was kept"; }

    bool offerTypeInfo2 = false;
    bool failTypeAttr = false;
    std::set<UINT> failFuncDescs;
    struct NamesCall {
        std::vector<std::wstring> names;
        UINT count;
    };
    std::vector<NamesCall> namesCalls;
    int invokeCalls = 0;
    LONG refs() const { return refs_; }
    ITypeInfo* real() const { return real_.get(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(::InterlockedDecrement(&refs_)); }

    STDMETHODIMP GetTypeAttr(TYPEATTR** attr) override;
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** desc) override;
    STDMETHODIMP GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
        return real_->GetDocumentation(id, name, doc, context, file);
    }
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    STDMETHODIMP Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override {
        ++invokeCalls;
        return real_->Invoke(instance, id, flags, params, result, excepInfo, argErr);
    }
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { real_->ReleaseTypeAttr(attr); }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override { real_->ReleaseFuncDesc(desc); }

    STDMETHODIMP GetTypeComp(ITypeComp**) override { return Unexpected("GetTypeComp"); }
    STDMETHODIMP GetVarDesc(UINT, VARDESC**) override { return Unexpected("GetVarDesc"); }
    STDMETHODIMP GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return Unexpected("GetNames"); }
    STDMETHODIMP GetRefTypeOfImplType(UINT, HREFTYPE*) override { return Unexpected("GetRefTypeOfImplType"); }
    STDMETHODIMP GetImplTypeFlags(UINT, INT*) override { return Unexpected("GetImplTypeFlags"); }
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return Unexpected("GetDllEntry"); }
    STDMETHODIMP GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return Unexpected("GetRefTypeInfo"); }
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return Unexpected("AddressOfMember"); }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return Unexpected("CreateInstance"); }
    STDMETHODIMP GetMops(MEMBERID, BSTR*) override { return Unexpected("GetMops"); }
    STDMETHODIMP GetContainingTypeLib(ITypeLib**, UINT*) override { return Unexpected("GetContainingTypeLib"); }
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override { Unexpected("ReleaseVarDesc"); }

private:
    static HRESULT Unexpected(const char* method) {
        ADD_FAILURE() << "unexpected ITypeInfo::" << method;
        return E_NOTIMPL;
    }
    ComPtr<ITypeInfo> real_;
    LONG refs_ = 1;
};

// A type library that answers GetTypeInfoOfGuid with a given type information, or fails it.
class FakeTypeLib final : public ITypeLib {
public:
    explicit FakeTypeLib(ITypeInfo* info) : info_(info) {}
    ~FakeTypeLib() { EXPECT_EQ(refs_, 1) << "a reference to the library was kept"; }

    HRESULT guidError = S_OK;
    std::vector<GUID> asked;
    LONG refs() const { return refs_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(::InterlockedDecrement(&refs_)); }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;

    STDMETHODIMP_(UINT) GetTypeInfoCount() override {
        Unexpected("GetTypeInfoCount");
        return 0;
    }
    STDMETHODIMP GetTypeInfo(UINT, ITypeInfo**) override { return Unexpected("GetTypeInfo"); }
    STDMETHODIMP GetTypeInfoType(UINT, TYPEKIND*) override { return Unexpected("GetTypeInfoType"); }
    STDMETHODIMP GetLibAttr(TLIBATTR**) override { return Unexpected("GetLibAttr"); }
    STDMETHODIMP GetTypeComp(ITypeComp**) override { return Unexpected("GetTypeComp"); }
    STDMETHODIMP GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return Unexpected("GetDocumentation"); }
    STDMETHODIMP IsName(LPOLESTR, ULONG, BOOL*) override { return Unexpected("IsName"); }
    STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return Unexpected("FindName"); }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR*) override { Unexpected("ReleaseTLibAttr"); }

private:
    static HRESULT Unexpected(const char* method) {
        ADD_FAILURE() << "unexpected ITypeLib::" << method;
        return E_NOTIMPL;
    }
    ITypeInfo* info_;
    LONG refs_ = 1;
};

// Type libraries found by a function of the test's own; the holder asks only LoadRegTypeLib.
class LoaderLibraries final : public TypeLibrarySeam {
public:
    using Loader = HRESULT(STDAPICALLTYPE*)(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
    explicit LoaderLibraries(Loader loader) : loader_(loader) {}
    HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) override {
        return loader_(libid, major, minor, lcid, lib);
    }
    HRESULT LoadTypeLibEx(LPCOLESTR, REGKIND, ITypeLib**) override { return Unexpected("LoadTypeLibEx"); }
    HRESULT RegisterTypeLib(ITypeLib*, LPCOLESTR, LPCOLESTR) override { return Unexpected("RegisterTypeLib"); }
    HRESULT UnRegisterTypeLib(REFGUID, WORD, WORD, LCID, SYSKIND) override { return Unexpected("UnRegisterTypeLib"); }
    void OaEnablePerUserTLibRegistration() override { Unexpected("OaEnablePerUserTLibRegistration"); }

private:
    static HRESULT Unexpected(const char* function) {
        ADD_FAILURE() << "unexpected " << function;
        return E_NOTIMPL;
    }
    Loader loader_;
};

// The seams of a module that calls Windows for everything.
inline PlatformSeams WindowsSeams() {
    return {RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox(), RealModules(), RealTypeLibraries()};
}

// A module attached for one test, with the platform it allocates from. Detach runs the
// termination list, which returns the holders to empty for the next test.
class AttachedModule {
public:
    explicit AttachedModule(const PlatformSeams& seams);
    ~AttachedModule();
    Module& module() { return module_; }
    void Detach();

private:
    Module module_;
    bool attached_ = false;
};

// The type information of IStavrel from the library the built DLL carries.
ComPtr<ITypeInfo> DllStavrelTypeInfo();

// Invoke helpers: a property get or a method call, and a property put of one argument.
HRESULT InvokeGet(IDispatch* object, DISPID id, WORD flags, VARIANT* result, EXCEPINFO* excepInfo = nullptr);
HRESULT InvokePut(IDispatch* object, DISPID id, const VARIANT& value, EXCEPINFO* excepInfo = nullptr);

}  // namespace corvane::test
