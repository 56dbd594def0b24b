// The process-wide holder of IStavrel's type information, loaded from the registered type
// library on first use, fronted by a name cache, and released from the module's termination
// list at detach. Every instance, plain or aggregated, goes through the one holder.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace corvane {

class TypeInfoHolder {
public:
    struct NameEntry {
        BSTR name;
        int length;
        DISPID dispid;
    };

    constexpr TypeInfoHolder(const GUID* iid, const GUID* libid, WORD major, WORD minor) noexcept
        : iid_(iid), libid_(libid), major_(major), minor_(minor) {}

    HRESULT LoadTypeInfo(LCID lcid) noexcept;
    // The termination-list routine: releases the type information and the cache.
    static void ReleaseTypeInfo(DWORD_PTR holder) noexcept;

    // The four IDispatch operations, for the interface pointer `self` the client called through.
    HRESULT GetTypeInfoCount(UINT* count) noexcept;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) noexcept;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) noexcept;
    HRESULT Invoke(IDispatch* self, DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept;

private:
    void BuildNameCache(ITypeInfo* info) noexcept;

    const GUID* iid_;
    const GUID* libid_;
    WORD major_;
    WORD minor_;
    ITypeInfo* volatile info_ = nullptr;
    NameEntry* cache_ = nullptr;
    int cacheCount_ = 0;
    bool termAdded_ = false;
};

// The holder for IStavrel in CORVANELib 1.0.
TypeInfoHolder& StavrelTypeInfo() noexcept;

// Gives a class derived from IDispatch its four IDispatch methods from the shared holder.
template <typename Base>
class DispatchImpl : public Base {
public:
    using Base::Base;

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return StavrelTypeInfo().GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return StavrelTypeInfo().GetTypeInfo(index, lcid, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override {
        return StavrelTypeInfo().GetIDsOfNames(riid, names, count, lcid, dispids);
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override {
        return StavrelTypeInfo().Invoke(this, dispid, riid, lcid, flags, params, result, excepInfo, argErr);
    }

protected:
    ~DispatchImpl() = default;
};

}  // namespace corvane
