// Helpers for the tests of the class object and instances: the built DLL loaded with
// LoadLibrary and reached only through its exports, the module's lock count read through
// those exports, and a fake controlling unknown for aggregation.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/handles.h"
#include "corvane.h"
#include "support/server_module.h"

namespace corvane::test {

class ServerDll {
public:
    ServerDll() { Load(); }
    ~ServerDll() { Unload(); }
    ServerDll(const ServerDll&) = delete;
    ServerDll& operator=(const ServerDll&) = delete;

    void Load();
    void Unload();
    bool loaded() const { return module_ && *module_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
        return module_->GetClassObject(clsid, riid, ppv);
    }
    // DllGetClassObject with the ids as pointers, so that a test can pass null ones as a C
    // caller can.
    HRESULT GetClassObjectByPointer(const CLSID* clsid, const IID* riid, void** ppv) const {
        const auto proc = module_->Proc<HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**)>(
            "DllGetClassObject");
        return proc ? proc(clsid, riid, ppv) : E_NOTIMPL;
    }
    HRESULT CanUnloadNow() const { return module_->CanUnloadNow(); }
    // The class object as IClassFactory; fails the test when it cannot be had.
    ComPtr<IClassFactory> Factory() const;

private:
    std::optional<ServerModule> module_;
};

// Calls the method in virtual-table slot `slot` of `object` with `args`, as a C caller does: an
// id the method declares as a reference is passed here as a pointer, which may be null.
template <typename... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    return reinterpret_cast<Method>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}
constexpr int kQueryInterfaceSlot = 0;
constexpr int kCreateInstanceSlot = 3;

// The module's lock count is `expected` exactly when that many LockServer(FALSE) calls (or
// TRUE calls, for a negative value) bring DllCanUnloadNow to S_OK. Only while no instance and no
// outside reference to the class object lives: either keeps the DLL loaded whatever the count.
// The probe holds the class object only for its LockServer calls, and undoes them.
testing::AssertionResult LockCountIs(const ServerDll& dll, LONG expected);

// A controlling unknown. IUnknown is itself; any other interface is forwarded to the aggregated
// instance's non-delegating IUnknown (`inner`, not owned) unless it is refused. Counts every call;
// its reference count starts high so that a value it returns cannot pass for the instance's own.
class FakeOuter final : public IUnknown {
public:
    static constexpr ULONG kBaseCount = 1000;

    IUnknown* inner = nullptr;
    std::vector<IID> refused;
    int queries = 0;
    int addRefs = 0;
    int releases = 0;
    ULONG count = kBaseCount;

    bool calledAtAll() const { return queries || addRefs || releases; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override {
        ++addRefs;
        return ++count;
    }
    STDMETHODIMP_(ULONG) Release() override {
        ++releases;
        EXPECT_GT(count, kBaseCount) << "the controlling unknown was released more often than referenced";
        return --count;
    }
};

}  // namespace corvane::test
