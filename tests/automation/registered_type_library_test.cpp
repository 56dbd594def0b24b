// The registered type library and the server's own holder, which finds it with
// LoadRegTypeLib. These tests register and unregister CORVANELib in HKCR, so they run under
// the registration lock.
#include <gtest/gtest.h>

#include "corvane.h"
#include "dispatch_fakes.h"
#include "support/fake_platform.h"
#include "support/test_env.h"
#include "type_library_checks.h"

namespace corvane::test {
namespace {

// A holder that finds the library as the server's does: registered, through LoadRegTypeLib.
TypeInfoHolder g_registeredHolder(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
TypeInfoHolder& RegisteredHolder() { return g_registeredHolder; }

TEST(RegisteredTypeLibrary, HoldsEveryAttributeAndMember) {
    ScopedTypeLibRegistration registration;
    ASSERT_EQ(registration.result(), S_OK);
    BSTR path = nullptr;
    ASSERT_EQ(::QueryPathOfRegTypeLib(LIBID_CORVANELib, 1, 0, 0, &path), S_OK);
    EXPECT_EQ(BstrText(path), CorvaneDllPath());
    ::SysFreeString(path);

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(::LoadRegTypeLib(LIBID_CORVANELib, 1, 0, 0, lib.put()), S_OK);
    ExpectStavrelLibrary(lib.get());
}

// Until the library is registered every operation that needs it returns the registry lookup's
// error; the first call after registration succeeds, in the same process.
TEST(RegisteredTypeLibrary, UnregisteredLibraryFailsUntilRegistered) {
    UnregisterStavrelTypeLib();
    ComPtr<ITypeLib> none;
    const HRESULT lookup = ::LoadRegTypeLib(LIBID_CORVANELib, 1, 0, 0, none.put());
    EXPECT_EQ(lookup, TYPE_E_LIBNOTREGISTERED);

    AttachedModule module{WindowsSeams()};
    FakePlatform platform;
    TestStavrel<&RegisteredHolder> object(platform);
    ASSERT_EQ(object.Initialize(), S_OK);
    UINT count = 0;
    EXPECT_EQ(object.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(object.GetTypeInfo(0, 0, info.put()), lookup);
    EXPECT_FALSE(info);
    LPOLESTR name = const_cast<LPOLESTR>(L"Vendor");
    DISPID id = 12345;
    EXPECT_EQ(object.GetIDsOfNames(IID_NULL, &name, 1, 0, &id), lookup);
    EXPECT_EQ(id, 12345);
    UniqueVariant result;
    EXPECT_EQ(InvokeGet(&object, 4, DISPATCH_PROPERTYGET, result.get()), lookup);
    // Early binding needs no type library.
    UniqueBstr vendor;
    EXPECT_EQ(object.get_Vendor(vendor.put()), S_OK);

    ScopedTypeLibRegistration registration;
    ASSERT_EQ(registration.result(), S_OK);
    EXPECT_EQ(object.GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(InvokeGet(&object, 4, DISPATCH_PROPERTYGET, result.put()), S_OK);
    EXPECT_EQ(BstrText(result->bstrVal), L"Ombrith");
    EXPECT_EQ(object.GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_TRUE(info);
    EXPECT_EQ(object.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace corvane::test
