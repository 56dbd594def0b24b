#include <gtest/gtest.h>

#include "keystore/stavrel.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// The key object with stand-in IUnknown and IDispatch methods, for calling its members directly.
class TestStavrel final : public CStavrel {
public:
    using CStavrel::CStavrel;
    ~TestStavrel() = default;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { *ppv = nullptr; return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

TEST(KeyObject, WritesAbcAsRegSz) {
    ScopedAppKey app;
    TestStavrel o;
    ASSERT_EQ(o.Initialize(), S_OK);
    UniqueBstr name(::SysAllocString(app.name().c_str()));
    ASSERT_EQ(o.put_ApplicationName(name.get()), S_OK);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(o.CreateKey(&created), S_OK);
    EXPECT_EQ(created, VARIANT_TRUE);
    UniqueBstr abc(::SysAllocString(L"abc"));
    ASSERT_EQ(o.put_Value(abc.get()), S_OK);
    RawValue v = ReadRaw(HKEY_CURRENT_USER, app.path(), L"");
    ASSERT_EQ(v.status, ERROR_SUCCESS);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, (std::vector<BYTE>{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
}

}  // namespace
}  // namespace corvane::test
