// The process-wide holder of IStavrel's type information, loaded from the registered type
// library on first use, fronted by a name cache, and released from the module's termination
// list at detach. Every instance, plain or aggregated, goes through the one holder.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>

#include "automation/type_info_host.h"

namespace corvane {

class TypeInfoHolder {
public:
    struct NameEntry {
        BSTR name;  // null when the function's description could not be read: never matches
        int length;
        DISPID dispid;
    };

    // The host of the moment: the module attached in the process, null outside attach.
    using HostFn = TypeInfoHost* (*)() noexcept;

    // The library is found through the host's type-library seam (LoadRegTypeLib: the library
    // registered for this version); tests and the benchmark load the one the DLL carries, or
    // wrap it. The host is looked up at each load, so a holder is built before any host, and
    // answers E_UNEXPECTED while there is none.
    constexpr TypeInfoHolder(HostFn host, const GUID* iid, const GUID* libid, WORD major, WORD minor) noexcept
        : host_(host), iid_(iid), libid_(libid), major_(major), minor_(minor) {}
    TypeInfoHolder(const TypeInfoHolder&) = delete;
    TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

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
    HRESULT LoadLocked(TypeInfoHost& host, LCID lcid) noexcept;
    void BuildNameCache(MemorySeam& memory, ITypeInfo* info) noexcept;
    ITypeInfo* Loaded(LCID lcid, HRESULT& hr) noexcept;
    const NameEntry* FindName(const OLECHAR* name) const noexcept;

    HostFn host_;
    const GUID* iid_;
    const GUID* libid_;
    WORD major_;
    WORD minor_;
    // Published last, after the cache is complete: whoever sees it set also sees the cache.
    std::atomic<ITypeInfo*> info_{nullptr};
    // The entries' block, from the host's memory; the names in it are freed one by one first.
    Unique<NameEntry*, FreeBlockOn> cache_;
    int cacheCount_ = 0;
    // The release is on the module's termination list; changed under the type-information lock.
    bool termAdded_ = false;
};

// Gives a class derived from IDispatch its four IDispatch methods from a holder.
template <typename Base, TypeInfoHolder& (*Holder)()>
class DispatchImpl : public Base {
public:
    using Base::Base;

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return Holder().GetTypeInfoCount(count); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return Holder().GetTypeInfo(index, lcid, info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override {
        return Holder().GetIDsOfNames(riid, names, count, lcid, dispids);
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override {
        return Holder().Invoke(this, dispid, riid, lcid, flags, params, result, excepInfo, argErr);
    }

protected:
    ~DispatchImpl() = default;
};

}  // namespace corvane
