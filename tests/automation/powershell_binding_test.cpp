// Stavrel bound the way PowerShell's COM adapter binds an object from New-Object -ComObject:
// the members come from IDispatch::GetTypeInfo(0, 0), taken in its dispatch view for a dual
// interface, every function that is not restricted (hidden ones included); the calls are
// IDispatch::Invoke by the member id of that type information, with IID_NULL and LCID 0x0409,
// a put with its one argument named DISPID_PROPERTYPUT. The DLL is loaded directly and its
// type library registered, so these run under the registration lock.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "corvane.h"
#include "support/server_module.h"
#include "support/test_env.h"
#include "type_library_checks.h"

namespace corvane::test {
namespace {

constexpr LCID kAdapterLcid = 0x0409;

struct Member {
    bool method = false;
    bool get = false;
    bool put = false;
    MEMBERID id = MEMBERID_NIL;
    bool operator==(const Member& other) const {
        return method == other.method && get == other.get && put == other.put && id == other.id;
    }
};

void PrintTo(const Member& m, std::ostream* os) {
    *os << (m.method ? "method" : "property") << (m.get ? " get" : "") << (m.put ? " put" : "") << " id " << m.id;
}

// The type information the adapter works from: a dual interface's TKIND_INTERFACE is taken
// in its dispatch view (the implemented type at index -1).
ComPtr<ITypeInfo> DispatchView(IDispatch* dispatch) {
    ComPtr<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfo(0, 0, info.put()))) return {};
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return {};
    const bool dualInterface = attr->typekind == TKIND_INTERFACE && (attr->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attr);
    if (!dualInterface) return info;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> view;
    if (FAILED(info->GetRefTypeOfImplType(-1, &ref)) || FAILED(info->GetRefTypeInfo(ref, view.put()))) return {};
    return view;
}

// Every function of the type information that is not FUNCFLAG_FRESTRICTED, by name.
std::map<std::wstring, Member> AdapterMembers(ITypeInfo* info) {
    std::map<std::wstring, Member> members;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return members;
    const WORD count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func))) continue;
        UniqueBstr name;
        if (!(func->wFuncFlags & FUNCFLAG_FRESTRICTED) &&
            SUCCEEDED(info->GetDocumentation(func->memid, name.put(), nullptr, nullptr, nullptr))) {
            Member& member = members[BstrText(name.get())];
            member.id = func->memid;
            member.method = func->invkind == INVOKE_FUNC;
            member.get = member.get || func->invkind == INVOKE_PROPERTYGET;
            member.put = member.put || func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF;
        }
        info->ReleaseFuncDesc(func);
    }
    return members;
}

class PowerShellBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(registration_.result(), S_OK);
        ASSERT_TRUE(module_);
        ComPtr<IClassFactory> factory = module_.Factory(CLSID_Stavrel);
        ASSERT_TRUE(factory);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object_.put_void()), S_OK);
        info_ = DispatchView(object_.get());
        ASSERT_TRUE(info_);
        members_ = AdapterMembers(info_.get());
    }

    MEMBERID Id(const wchar_t* name) {
        auto found = members_.find(name);
        return found == members_.end() ? MEMBERID_NIL : found->second.id;
    }
    HRESULT Get(const wchar_t* name, VARIANT* result) {
        DISPPARAMS none = {};
        return object_->Invoke(Id(name), IID_NULL, kAdapterLcid, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
    }
    HRESULT Put(const wchar_t* name, const wchar_t* text) {
        UniqueVariant arg;
        V_VT(arg.get()) = VT_BSTR;
        V_BSTR(arg.get()) = ::SysAllocString(text);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params = {arg.get(), &named, 1, 1};
        return object_->Invoke(Id(name), IID_NULL, kAdapterLcid, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                               nullptr);
    }
    HRESULT Call(const wchar_t* name, VARIANT* result) {
        DISPPARAMS none = {};
        return object_->Invoke(Id(name), IID_NULL, kAdapterLcid, DISPATCH_METHOD, &none, result, nullptr, nullptr);
    }
    static std::wstring Text(const UniqueVariant& v) { return V_VT(&*v) == VT_BSTR ? BstrText(V_BSTR(&*v)) : L"?"; }

    ScopedTypeLibRegistration registration_;
    ServerModule module_;
    ComPtr<IDispatch> object_;
    ComPtr<ITypeInfo> info_;
    std::map<std::wstring, Member> members_;
};

// What Get-Member shows: the seven members with their ids, the hidden Vendor among them, and
// none of IUnknown's or IDispatch's own functions (restricted in the dispatch view).
TEST_F(PowerShellBinding, ListsEveryMemberThatIsNotRestricted) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    info_->ReleaseTypeAttr(attr);
    const std::map<std::wstring, Member> expected = {
        {L"ApplicationName", {false, true, true, 1}}, {L"KeyName", {false, true, true, 2}},
        {L"Value", {false, true, true, 3}},           {L"Vendor", {false, true, true, 4}},
        {L"CreateKey", {true, false, false, 5}},      {L"ExpandableValue", {false, false, true, 6}},
        {L"ExpandedValue", {false, true, false, 7}},
    };
    EXPECT_EQ(members_, expected);
}

// $o.ApplicationName = ...; $o.CreateKey(); $o.Value = ...; $o.Value; and the
// ExpandableValue/ExpandedValue pair, each call as the adapter makes it.
TEST_F(PowerShellBinding, SetsAndReadsValuesThroughInvoke) {
    ScopedAppKey app;
    ::SetEnvironmentVariableW(L"CORVANE_ADAPTER_TEST", L"expanded");
    ASSERT_EQ(Put(L"ApplicationName", app.name().c_str()), S_OK);
    ASSERT_EQ(Put(L"KeyName", L"Setting"), S_OK);
    UniqueVariant created;
    ASSERT_EQ(Call(L"CreateKey", created.get()), S_OK);
    EXPECT_EQ(V_VT(created.get()), VT_BOOL);
    EXPECT_EQ(V_BOOL(created.get()), VARIANT_TRUE);

    ASSERT_EQ(Put(L"Value", L"plain text"), S_OK);
    UniqueVariant value;
    ASSERT_EQ(Get(L"Value", value.get()), S_OK);
    EXPECT_EQ(Text(value), L"plain text");

    ASSERT_EQ(Put(L"ExpandableValue", L"%CORVANE_ADAPTER_TEST% text"), S_OK);
    UniqueVariant stored, expanded, vendor, name;
    ASSERT_EQ(Get(L"Value", stored.get()), S_OK);
    EXPECT_EQ(Text(stored), L"%CORVANE_ADAPTER_TEST% text");
    ASSERT_EQ(Get(L"ExpandedValue", expanded.get()), S_OK);
    EXPECT_EQ(Text(expanded), L"expanded text");
    ASSERT_EQ(Get(L"Vendor", vendor.get()), S_OK);
    EXPECT_EQ(Text(vendor), L"Ombrith");
    ASSERT_EQ(Get(L"ApplicationName", name.get()), S_OK);
    EXPECT_EQ(Text(name), app.name());
    ::SetEnvironmentVariableW(L"CORVANE_ADAPTER_TEST", nullptr);
}

// The one-sided members fail as the adapter sees them: the get of ExpandableValue gives
// DISP_E_MEMBERNOTFOUND, which PowerShell shows as null. The put of ExpandedValue fails with the
// answer of the platform's own ITypeInfo::Invoke on the interface (DISP_E_MEMBERNOTFOUND under
// Wine 8, DISP_E_BADPARAMCOUNT under Wine 10), which PowerShell shows as an error.
TEST_F(PowerShellBinding, OneSidedMembersFailAsTheTypeInformationAnswers) {
    UniqueVariant result;
    EXPECT_EQ(Get(L"ExpandableValue", result.get()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(V_VT(result.get()), VT_EMPTY);

    ComPtr<ITypeInfo> vtableView;
    ASSERT_EQ(object_->GetTypeInfo(0, 0, vtableView.put()), S_OK);
    ComPtr<IStavrel> stavrel;
    ASSERT_EQ(object_->QueryInterface(IID_IStavrel, stavrel.put_void()), S_OK);
    UniqueVariant arg;
    V_VT(arg.get()) = VT_BSTR;
    V_BSTR(arg.get()) = ::SysAllocString(L"x");
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {arg.get(), &named, 1, 1};
    const HRESULT platform = vtableView->Invoke(stavrel.get(), Id(L"ExpandedValue"), DISPATCH_PROPERTYPUT, &params,
                                                nullptr, nullptr, nullptr);
    EXPECT_TRUE(FAILED(platform));
    EXPECT_EQ(Put(L"ExpandedValue", L"x"), platform);
}

}  // namespace
}  // namespace corvane::test
