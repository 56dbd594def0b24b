// The key object on its own, for calling its members directly: stand-in IUnknown and IDispatch
// methods that count nothing and answer nothing. Shared by the key object's tests and benchmark.
#pragma once

#include "keystore/stavrel.h"
#include "support/fake_platform.h"

namespace corvane::test {

// The key object's seams, all four from one fake.
inline StavrelSeams SeamsOf(FakePlatform& fake) { return StavrelSeams{fake, fake, fake, fake}; }
// The key object's seams when it calls Windows for everything.
inline StavrelSeams WindowsKeyObjectSeams() {
    return StavrelSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox()};
}

class StandaloneStavrel final : public CStavrel {
public:
    using CStavrel::CStavrel;
    StandaloneStavrel() : CStavrel(WindowsKeyObjectSeams()) {}
    explicit StandaloneStavrel(FakePlatform& fake) : CStavrel(SeamsOf(fake)) {}
    ~StandaloneStavrel() = default;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

}  // namespace corvane::test
