#include "dispatch_fakes.h"

#include "corvane.h"
#include "support/test_env.h"

namespace corvane::test {

STDMETHODIMP WrappedTypeInfo::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    // The real object's pointer goes out here, so calls made through it bypass this wrapper's
    // records and failure switches.
    if (riid == IID_ITypeInfo2) return offerTypeInfo2 ? real_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP WrappedTypeInfo::GetTypeAttr(TYPEATTR** attr) {
    if (failTypeAttr) {
        *attr = nullptr;
        return E_OUTOFMEMORY;
    }
    return real_->GetTypeAttr(attr);
}

STDMETHODIMP WrappedTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (failFuncDescs.count(index)) {
        *desc = nullptr;
        return E_OUTOFMEMORY;
    }
    return real_->GetFuncDesc(index, desc);
}

STDMETHODIMP WrappedTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    NamesCall call{{}, count};
    // A std::wstring cannot be built from a null pointer, so a null name is recorded as a marker.
    for (UINT i = 0; i < count; ++i) call.names.push_back(names[i] ? names[i] : L"<null>");
    namesCalls.push_back(call);
    return real_->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP FakeTypeLib::QueryInterface(REFIID riid, void** ppv) {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITypeLib) return E_NOINTERFACE;
    *ppv = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeTypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
    asked.push_back(guid);
    *info = nullptr;
    if (FAILED(guidError)) return guidError;
    *info = info_;
    // The caller receives its own reference; info_ is a raw pointer, so the type information must
    // outlive this library.
    info_->AddRef();
    return S_OK;
}

AttachedModule::AttachedModule(const PlatformSeams& seams) : module_(seams) {
    static ObjectMapEntry emptyMap[] = {{}};
    module_.Attach(::GetModuleHandleW(nullptr), emptyMap);
    attached_ = true;
}

AttachedModule::~AttachedModule() { Detach(); }

void AttachedModule::Detach() {
    // The flag lets a test detach early without the destructor detaching again.
    if (attached_) module_.Detach();
    attached_ = false;
}

ComPtr<ITypeInfo> DllStavrelTypeInfo() {
    ComPtr<ITypeLib> lib;
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_NONE, lib.put()), S_OK);
    if (lib) {
        EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IStavrel, info.put()), S_OK);
    }
    return info;
}

HRESULT InvokeGet(IDispatch* object, DISPID id, WORD flags, VARIANT* result, EXCEPINFO* excepInfo) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    UINT argErr = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &none, result, excepInfo, &argErr);
}

HRESULT InvokePut(IDispatch* object, DISPID id, const VARIANT& value, EXCEPINFO* excepInfo) {
    // A shallow copy: any BSTR still belongs to the caller's value, so it is not cleared here.
    VARIANT arg = value;
    // A property put must name its value argument DISPID_PROPERTYPUT, hence one argument and one
    // named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    UINT argErr = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, excepInfo,
                          &argErr);
}

}  // namespace corvane::test
