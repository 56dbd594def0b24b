#include "automation/type_info_holder.h"

#include <algorithm>
#include <cstring>

#include "common/handles.h"
#include "common/hresult.h"

namespace corvane {

// The unlocked test keeps every call after the first free of the lock; the second test, under
// the lock, lets only one of several racing first callers load.
HRESULT TypeInfoHolder::LoadTypeInfo(LCID lcid) noexcept {
    if (info_.load(std::memory_order_acquire)) return S_OK;

    TypeInfoHost* host = host_();
    if (!host) return E_UNEXPECTED;
    auto guard = host->typeInfoLock().lock();
    const HRESULT hr = info_.load(std::memory_order_relaxed) ? S_OK : LoadLocked(*host, lcid);
    // One termination entry per process, however often a load is attempted: a host that keeps
    // calling while the library is missing must not grow the list. The lock is recursive, so
    // adding under it is safe; a failed addition is tried again by the next load attempt.
    if (!termAdded_) termAdded_ = SUCCEEDED(host->AddTermCallback(&ReleaseTypeInfo, reinterpret_cast<DWORD_PTR>(this)));
    return hr;
}

HRESULT TypeInfoHolder::LoadLocked(TypeInfoHost& host, LCID lcid) noexcept {
    ComPtr<ITypeLib> lib;
    CORVANE_RETURN_IF_FAILED(host.typeLibraries().LoadRegTypeLib(*libid_, major_, minor_, lcid, lib.put()));
    ComPtr<ITypeInfo> info;
    CORVANE_RETURN_IF_FAILED(lib->GetTypeInfoOfGuid(*iid_, info.put()));

    // ITypeInfo2 where the type information has it; the pointer is still used as an ITypeInfo.
    ComPtr<ITypeInfo2> info2;
    if (SUCCEEDED(info->QueryInterface(IID_ITypeInfo2, info2.put_void())) && info2) info.reset(info2.release());

    BuildNameCache(host.memory(), info.get());
    info_.store(info.release(), std::memory_order_release);
    return S_OK;
}

// One entry per function index; an entry whose description or name cannot be read stays
// cleared (no name), and lookups skip it.
void TypeInfoHolder::BuildNameCache(MemorySeam& memory, ITypeInfo* info) noexcept {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;

    cacheCount_ = attr->cFuncs;
    if (cacheCount_ != 0) {
        cache_ = decltype(cache_)(static_cast<NameEntry*>(memory.Alloc(sizeof(NameEntry) * cacheCount_)), memory);
        if (!cache_) cacheCount_ = 0;
    }
    if (cache_) std::memset(cache_.get(), 0, sizeof(NameEntry) * cacheCount_);
    NameEntry* entries = cache_.get();

    for (int j = 0; j < cacheCount_; ++j) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(j, &func))) continue;
        UniqueBstr name;
        if (SUCCEEDED(info->GetDocumentation(func->memid, name.put(), nullptr, nullptr, nullptr)) && name) {
            entries[j].length = static_cast<int>(::SysStringLen(name.get()));
            entries[j].dispid = func->memid;
            entries[j].name = name.release();
        }
        info->ReleaseFuncDesc(func);
    }
    info->ReleaseTypeAttr(attr);
}

void TypeInfoHolder::ReleaseTypeInfo(DWORD_PTR value) noexcept {
    auto* holder = reinterpret_cast<TypeInfoHolder*>(value);
    if (ITypeInfo* info = holder->info_.exchange(nullptr)) info->Release();
    for (int j = 0; holder->cache_ && j < holder->cacheCount_; ++j) ::SysFreeString(holder->cache_.get()[j].name);
    holder->cache_.reset();
    holder->cacheCount_ = 0;
    holder->termAdded_ = false;
}

// The held type information, loaded first when it is not yet there; null with the load's
// failure in `hr` when it cannot be loaded.
ITypeInfo* TypeInfoHolder::Loaded(LCID lcid, HRESULT& hr) noexcept {
    ITypeInfo* info = info_.load(std::memory_order_acquire);
    if (info) return info;
    hr = LoadTypeInfo(lcid);
    return info_.load(std::memory_order_acquire);
}

HRESULT TypeInfoHolder::GetTypeInfoCount(UINT* count) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, count);
    *count = 1;
    return S_OK;
}

// The index is not examined: the object has one type information, handed out for any index.
HRESULT TypeInfoHolder::GetTypeInfo(UINT, LCID lcid, ITypeInfo** result) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, result);
    HRESULT hr = S_OK;
    ITypeInfo* info = Loaded(lcid, hr);
    *result = info;
    if (!info) return hr;
    info->AddRef();
    return S_OK;
}

// Searched from the last entry down; the length is compared first, then the code units.
const TypeInfoHolder::NameEntry* TypeInfoHolder::FindName(const OLECHAR* name) const noexcept {
    const int length = ::lstrlenW(name);
    for (int j = cache_ ? cacheCount_ - 1 : -1; j >= 0; --j) {
        const NameEntry& e = cache_.get()[j];
        if (e.name && e.length == length && std::equal(e.name, e.name + length, name)) return &e;
    }
    return nullptr;
}

HRESULT TypeInfoHolder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) noexcept {
    if (count != 0 && (!names || !dispids)) return E_POINTER;
    HRESULT hr = S_OK;
    ITypeInfo* info = Loaded(lcid, hr);
    if (!info) return hr;
    for (UINT i = 0; i < count; ++i) {
        if (const NameEntry* e = FindName(names[i])) {
            dispids[i] = e->dispid;
            continue;
        }
        // Every name is looked up in the cache, which holds member names only; each name it
        // lacks sends the whole array to the type information again, so a member name with two
        // parameter names takes two calls, each of which fills every entry.
        hr = info->GetIDsOfNames(names, count, dispids);
        if (FAILED(hr)) break;
    }
    return hr;
}

namespace {

// Counts that promise arrays which are not there, or more named arguments than arguments: the
// type information would read through them and end the host.
bool ConsistentDispParams(const DISPPARAMS* params) noexcept {
    if (!params) return false;
    if (params->cArgs != 0 && !params->rgvarg) return false;
    if (params->cNamedArgs != 0 && !params->rgdispidNamedArgs) return false;
    return params->cNamedArgs <= params->cArgs;
}

}  // namespace

// The interface id and the locale are not passed on: the type information dispatches on the
// caller's own interface pointer.
HRESULT TypeInfoHolder::Invoke(IDispatch* self, DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    if (!ConsistentDispParams(params)) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ITypeInfo* info = Loaded(lcid, hr);
    if (!info) return hr;
    return info->Invoke(self, dispid, flags, params, result, excepInfo, argErr);
}

}  // namespace corvane
