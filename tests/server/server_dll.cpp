/*
 * Drives the loaded DLL through the module object that Load fills and Unload empties. Factory gets
 * the class object from it, and LockCountIs uses Factory to shift the lock count, ask whether the
 * DLL may unload, and shift it back. FakeOuter needs no DLL and answers queries itself or through
 * `inner`.
 */
#include "server_dll.h"

#include <algorithm>

#include "support/test_env.h"

namespace corvane::test {

void ServerDll::Load() {
    module_.emplace();
    ASSERT_TRUE(*module_) << "LoadLibrary failed: " << ::GetLastError();
    ASSERT_TRUE(module_->Exports("DllGetClassObject"));
    ASSERT_TRUE(module_->Exports("DllCanUnloadNow"));
}

void ServerDll::Unload() { module_.reset(); }

ComPtr<IClassFactory> ServerDll::Factory() const {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObject(CLSID_Stavrel, IID_IClassFactory, factory.put_void()), S_OK);
    return factory;
}

testing::AssertionResult LockCountIs(const ServerDll& dll, LONG expected) {
    auto step = [&](LONG n, BOOL lock) {
        ComPtr<IClassFactory> factory = dll.Factory();
        for (LONG i = 0; factory && i < n; ++i) factory->LockServer(lock);
    };
    // With `expected` 2, two unlocks bring the count to 0 and two locks restore it afterwards.
    // Each step drops its factory before returning, so that reference is gone when CanUnloadNow is
    // asked.
    step(std::max<LONG>(expected, 0), FALSE);
    step(std::max<LONG>(-expected, 0), TRUE);
    const HRESULT hr = dll.CanUnloadNow();
    step(std::max<LONG>(-expected, 0), FALSE);
    step(std::max<LONG>(expected, 0), TRUE);
    if (hr == S_OK) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the lock count is not " << expected << ", or an object is alive";
}

STDMETHODIMP FakeOuter::QueryInterface(REFIID riid, void** ppv) {
    ++queries;
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Answered before the refusal list is read, so listing IID_IUnknown in `refused` has no
    // effect.
    if (::IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    const bool refuse = std::any_of(refused.begin(), refused.end(),
                                    [&](const IID& r) { return ::IsEqualIID(r, riid); });
    if (refuse || !inner) return E_NOINTERFACE;
    return inner->QueryInterface(riid, ppv);
}

}  // namespace corvane::test
