// Late binding through the holder: every member by DISPID through the real ITypeInfo::Invoke,
// the name cache in front of the type information, loading, and its failures. The library is
// the one the built DLL carries, handed to the holder by a loader of the test's own, so these
// tests need no registration.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "corvane.h"
#include "dispatch_fakes.h"
#include "support/fake_platform.h"
#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// The holder's way to the library in these tests: counts its calls, can wait or fail, and
// hands out a given library instead of the DLL's.
struct Loader {
    static inline std::atomic<int> calls{0};
    static inline HRESULT error = S_OK;
    static inline DWORD delayMs = 0;
    static inline ITypeLib* lib = nullptr;
    static inline bool askedForStavrel10 = true;

    static void Reset() {
        calls = 0;
        error = S_OK;
        delayMs = 0;
        lib = nullptr;
        askedForStavrel10 = true;
    }
    static HRESULT STDAPICALLTYPE Load(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** out) {
        ++calls;
        askedForStavrel10 = askedForStavrel10 && libid == LIBID_CORVANELib && major == 1 && minor == 0;
        if (delayMs) ::Sleep(delayMs);
        *out = nullptr;
        if (FAILED(error)) return error;
        if (lib) {
            lib->AddRef();
            *out = lib;
            return S_OK;
        }
        return ::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_NONE, out);
    }
};

LoaderLibraries g_libraries(&Loader::Load);
TypeInfoHolder g_holder(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
TypeInfoHolder& Holder() { return g_holder; }
using Object = TestStavrel<&Holder>;

// A VT_BSTR argument, cleared at the end of its scope.
class Text {
public:
    explicit Text(const wchar_t* text) { v_.get()->vt = VT_BSTR, v_.get()->bstrVal = ::SysAllocString(text); }
    const VARIANT& operator*() const { return *v_; }
    VARIANT* get() { return v_.get(); }

private:
    UniqueVariant v_;
};

std::wstring Get(IDispatch* object, DISPID id) {
    UniqueVariant result;
    EXPECT_EQ(InvokeGet(object, id, DISPATCH_PROPERTYGET, result.get()), S_OK) << "DISPID " << id;
    EXPECT_EQ(result->vt, VT_BSTR) << "DISPID " << id;
    return result->vt == VT_BSTR ? BstrText(result->bstrVal) : L"<not a string>";
}

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        Loader::Reset();
        ASSERT_EQ(object.Initialize(), S_OK);
    }
    void TearDown() override { Loader::Reset(); }
    // The holder is given the wrapped type information instead of the DLL's own.
    void UseWrapper() { Loader::lib = &lib; }
    IDispatch* dispatch() { return &object; }
    HRESULT Lookup(std::vector<const wchar_t*> names, std::vector<DISPID>& ids) {
        ids.assign(names.size(), 12345);
        return dispatch()->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(names.data()), static_cast<UINT>(names.size()),
                                         LOCALE_USER_DEFAULT, ids.data());
    }

    FakePlatform objectPlatform;  // answers the Vendor warning instead of a window
    FakePlatform modulePlatform;  // what the module and the holder allocate
    WrappedTypeInfo wrapped{DllStavrelTypeInfo()};
    FakeTypeLib lib{&wrapped};
    AttachedModule module{
        PlatformSeams{modulePlatform, modulePlatform, modulePlatform, modulePlatform, RealModules(), g_libraries}};
    Object object{objectPlatform};
};

// Every member read and written by DISPID, the values checked through the virtual table too.
TEST_F(Dispatch, GetsAndPutsEveryMemberByDispid) {
    RegistrySandbox registry;
    ScopedAppKey app;
    ::SetEnvironmentVariableW(L"CORVANE_LATE", L"bound");
    EXPECT_EQ(InvokePut(dispatch(), 1, *Text(app.name().c_str())), S_OK);
    EXPECT_EQ(InvokePut(dispatch(), 2, *Text(L"Colour")), S_OK);
    EXPECT_EQ(Get(dispatch(), 1), app.name());
    EXPECT_EQ(Get(dispatch(), 2), L"Colour");
    UniqueBstr direct;
    ASSERT_EQ(object.get_KeyName(direct.put()), S_OK);
    EXPECT_EQ(BstrText(direct.get()), L"Colour");

    UniqueVariant created;
    ASSERT_EQ(InvokeGet(dispatch(), 5, DISPATCH_METHOD, created.get()), S_OK);
    EXPECT_EQ(created->vt, VT_BOOL);
    EXPECT_EQ(created->boolVal, VARIANT_TRUE);

    EXPECT_EQ(InvokePut(dispatch(), 3, *Text(L"red")), S_OK);
    EXPECT_EQ(Get(dispatch(), 3), L"red");
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, app.path(), L"Colour").type, static_cast<DWORD>(REG_SZ));

    EXPECT_EQ(InvokePut(dispatch(), 6, *Text(L"late %CORVANE_LATE%")), S_OK);
    EXPECT_EQ(Get(dispatch(), 3), L"late %CORVANE_LATE%");
    EXPECT_EQ(Get(dispatch(), 7), L"late bound");
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, app.path(), L"Colour").type, static_cast<DWORD>(REG_EXPAND_SZ));

    EXPECT_EQ(Get(dispatch(), 4), L"Ombrith");
}

// The type information converts a put's argument to the declared BSTR; Invoke adds nothing.
TEST_F(Dispatch, PutArgumentIsConvertedByTheTypeInformation) {
    UniqueVariant number;
    number.get()->vt = VT_I4;
    number.get()->lVal = 42;
    EXPECT_EQ(InvokePut(dispatch(), 1, *number), S_OK);
    EXPECT_EQ(Get(dispatch(), 1), L"42");

    UniqueVariant null;
    null.get()->vt = VT_NULL;
    EXPECT_EQ(InvokePut(dispatch(), 1, *null), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Get(dispatch(), 1), L"42");
}

// An invoke kind the member does not have fails exactly as the type information fails it
// when asked directly (which failure that is, is the type information's: run times differ).
TEST_F(Dispatch, InvokeKindsTheMemberLacksFailAsTheTypeInformationSays) {
    ComPtr<ITypeInfo> info = DllStavrelTypeInfo();
    struct Case {
        DISPID id;
        WORD flags;
    } cases[] = {{6, DISPATCH_PROPERTYGET}, {7, DISPATCH_PROPERTYPUT}, {5, DISPATCH_PROPERTYPUT}};
    for (const Case& c : cases) {
        Text arg(L"x");
        DISPID named = DISPID_PROPERTYPUT;
        const bool put = c.flags == DISPATCH_PROPERTYPUT;
        DISPPARAMS params{put ? arg.get() : nullptr, put ? &named : nullptr, put ? 1u : 0u, put ? 1u : 0u};
        UniqueVariant viaObject, viaInfo;
        UINT argErr = 0;
        const HRESULT hr = dispatch()->Invoke(c.id, IID_NULL, 0, c.flags, &params, viaObject.get(), nullptr, &argErr);
        EXPECT_TRUE(FAILED(hr)) << "DISPID " << c.id;
        EXPECT_EQ(hr, info->Invoke(dispatch(), c.id, c.flags, &params, viaInfo.get(), nullptr, &argErr))
            << "DISPID " << c.id;
    }
}

// A Vendor write reaches the member, which shows its warning and refuses; the type
// information reports the member's failure as an exception.
TEST_F(Dispatch, VendorWriteReachesTheMember) {
    EXCEPINFO info{};
    EXPECT_EQ(InvokePut(dispatch(), 4, *Text(L"Other"), &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    ASSERT_EQ(objectPlatform.boxes.size(), 1u);
    EXPECT_EQ(objectPlatform.boxes[0].text, L"You may not change the Vendor property");
    EXPECT_EQ(Get(dispatch(), 4), L"Ombrith");
}

// The interface id is not examined and the locale is not passed on.
TEST_F(Dispatch, InvokeIgnoresInterfaceIdAndLocale) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    UniqueVariant result;
    EXPECT_EQ(dispatch()->Invoke(4, IID_IStavrel, 0x0407, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(BstrText(result->bstrVal), L"Ombrith");
}

// Argument arrays that the counts say are there but are not, or more named arguments than
// arguments: refused before the type information reads them (a null rgdispidNamedArgs ends
// the host inside ITypeInfo::Invoke), whatever the member and the invoke kind.
TEST_F(Dispatch, InconsistentDispParamsAreRefusedBeforeTheTypeInformation) {
    UseWrapper();
    ASSERT_EQ(InvokePut(dispatch(), 1, *Text(L"before")), S_OK);
    wrapped.invokeCalls = 0;
    Text arg(L"changed");
    VARIANT args[2] = {*arg, *arg};
    DISPID named[2] = {DISPID_PROPERTYPUT, 0};
    DISPPARAMS namesMissing{args, nullptr, 1, 1};
    DISPPARAMS namesMissingGet{args, nullptr, 2, 1};
    DISPPARAMS argsMissingPut{nullptr, named, 1, 1};
    DISPPARAMS argsMissing{nullptr, nullptr, 1, 0};
    DISPPARAMS moreNamedThanArgs{args, named, 1, 2};
    const struct {
        const char* name;
        DISPID id;
        WORD flags;
        DISPPARAMS* params;
    } cases[] = {
        {"named ids missing, put", 1, DISPATCH_PROPERTYPUT, &namesMissing},
        {"named ids missing, get", 4, DISPATCH_PROPERTYGET, &namesMissingGet},
        {"named ids missing, method", 5, DISPATCH_METHOD, &namesMissing},
        {"arguments missing, put", 1, DISPATCH_PROPERTYPUT, &argsMissingPut},
        {"arguments missing, unnamed put", 1, DISPATCH_PROPERTYPUT, &argsMissing},
        {"arguments missing, method", 5, DISPATCH_METHOD, &argsMissing},
        {"more named than arguments", 1, DISPATCH_PROPERTYPUT, &moreNamedThanArgs},
        {"no DISPPARAMS, get", 4, DISPATCH_PROPERTYGET, nullptr},
        {"no DISPPARAMS, put", 1, DISPATCH_PROPERTYPUT, nullptr},
    };
    for (const auto& c : cases) {
        UniqueVariant result;
        UINT argErr = 77;
        EXPECT_EQ(dispatch()->Invoke(c.id, IID_NULL, 0, c.flags, c.params, result.get(), nullptr, &argErr),
                  E_INVALIDARG)
            << c.name;
        EXPECT_EQ(result->vt, VT_EMPTY) << c.name;
        EXPECT_EQ(argErr, 77u) << c.name;
    }
    EXPECT_EQ(wrapped.invokeCalls, 0);
    EXPECT_EQ(Get(dispatch(), 1), L"before");
}

// Every name the library holds, the inherited ones too, is answered by the cache alone.
TEST_F(Dispatch, CacheAnswersEveryLibraryNameWithoutTheTypeInformation) {
    UseWrapper();
    const struct {
        const wchar_t* name;
        DISPID id;
    } names[] = {{L"ApplicationName", 1}, {L"KeyName", 2},
                 {L"Value", 3},           {L"Vendor", 4},
                 {L"CreateKey", 5},       {L"ExpandableValue", 6},
                 {L"ExpandedValue", 7},   {L"QueryInterface", 0x60000000},
                 {L"Invoke", 0x60010003}};
    for (const auto& n : names) {
        std::vector<DISPID> ids;
        EXPECT_EQ(Lookup({n.name}, ids), S_OK) << n.name;
        EXPECT_EQ(ids[0], n.id) << n.name;
    }
    EXPECT_TRUE(wrapped.namesCalls.empty());
}

TEST_F(Dispatch, OtherLetterCaseIsResolvedByTheTypeInformation) {
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"APPLICATIONNAME"}, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    ASSERT_EQ(wrapped.namesCalls.size(), 1u);
    EXPECT_EQ(wrapped.namesCalls[0].names, std::vector<std::wstring>{L"APPLICATIONNAME"});
}

// An unknown name fails with the type information's error, and the names after it are not
// looked up.
TEST_F(Dispatch, UnknownNameFailsWithTheTypeInformationsError) {
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"Unknown"}, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(wrapped.namesCalls.size(), 1u);

    wrapped.namesCalls.clear();
    EXPECT_EQ(Lookup({L"Unknown", L"Value"}, ids), DISP_E_UNKNOWNNAME);
    ASSERT_EQ(wrapped.namesCalls.size(), 1u);
    EXPECT_EQ(wrapped.namesCalls[0].count, 2u);
}

// The member from the cache, then one call of the type information with the whole array.
TEST_F(Dispatch, MemberAndParameterNameResolveInOneTypeInformationCall) {
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"Value", L"pVal"}, ids), S_OK);
    EXPECT_EQ(ids, (std::vector<DISPID>{3, 0}));
    ASSERT_EQ(wrapped.namesCalls.size(), 1u);
    EXPECT_EQ(wrapped.namesCalls[0].count, 2u);
    EXPECT_EQ(wrapped.namesCalls[0].names, (std::vector<std::wstring>{L"Value", L"pVal"}));
}

// Entry j belongs to function j: with the getter's description unreadable, the putter's
// entry still answers. An entry left without a name matches nothing, not even "".
TEST_F(Dispatch, EntryWithoutANameNeverMatches) {
    wrapped.failFuncDescs = {0, 1, 2, 3, 4, 5, 6, 7};
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"ApplicationName"}, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_TRUE(wrapped.namesCalls.empty());

    EXPECT_EQ(Lookup({L""}, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(wrapped.namesCalls.size(), 1u);
}

// Without a cache (no type attributes) the load still succeeds and every lookup goes to the
// type information.
TEST_F(Dispatch, NoTypeAttributesMeansNoCache) {
    wrapped.failTypeAttr = true;
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"ApplicationName"}, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(wrapped.namesCalls.size(), 1u);
    EXPECT_EQ(modulePlatform.allocations, 1) << "only the termination entry";
}

TEST_F(Dispatch, CacheArrayThatCannotBeAllocatedMeansNoCache) {
    modulePlatform.failAllocationsFrom = 1;
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"KeyName"}, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(wrapped.namesCalls.size(), 1u);
    // The termination entry could not be allocated either: release by hand, as detach would.
    module.Detach();
    TypeInfoHolder::ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&g_holder));
}

// The holder keeps ITypeInfo2 where the type information offers it, else the ITypeInfo.
TEST_F(Dispatch, HoldsITypeInfo2WhereOffered) {
    wrapped.offerTypeInfo2 = true;
    UseWrapper();
    ComPtr<ITypeInfo> held;
    ASSERT_EQ(dispatch()->GetTypeInfo(0, 0, held.put()), S_OK);
    ComPtr<ITypeInfo2> real2;
    ASSERT_EQ(wrapped.real()->QueryInterface(IID_ITypeInfo2, real2.put_void()), S_OK);
    EXPECT_EQ(held.get(), static_cast<ITypeInfo*>(real2.get()));
    EXPECT_EQ(wrapped.refs(), 1) << "the wrapper's own reference is not kept";
}

TEST_F(Dispatch, HoldsITypeInfoWithoutITypeInfo2) {
    UseWrapper();
    ComPtr<ITypeInfo> held;
    ASSERT_EQ(dispatch()->GetTypeInfo(0, 0, held.put()), S_OK);
    EXPECT_EQ(held.get(), static_cast<ITypeInfo*>(&wrapped));
}

TEST_F(Dispatch, GetTypeInfoIgnoresTheIndex) {
    ComPtr<ITypeInfo> first, fifth;
    EXPECT_EQ(dispatch()->GetTypeInfo(0, 0, first.put()), S_OK);
    EXPECT_EQ(dispatch()->GetTypeInfo(5, 0, fifth.put()), S_OK);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), fifth.get());
    EXPECT_EQ(Loader::calls.load(), 1);
    EXPECT_TRUE(Loader::askedForStavrel10);
}

TEST_F(Dispatch, GetTypeInfoCountIsOneAndLoadsNothing) {
    UINT count = 0;
    EXPECT_EQ(dispatch()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Loader::calls.load(), 0);
}

// A null out pointer is refused before anything is loaded or written.
TEST_F(Dispatch, NullOutPointersGiveEPointer) {
    EXPECT_EQ(dispatch()->GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(dispatch()->GetTypeInfo(0, 0, nullptr), E_POINTER);
    LPOLESTR name = const_cast<LPOLESTR>(L"Value");
    EXPECT_EQ(dispatch()->GetIDsOfNames(IID_NULL, &name, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(Loader::calls.load(), 0);
}

// A failing load is returned by every operation and tried again on the next call; the
// DISPID array is left alone and GetTypeInfo stores null.
TEST_F(Dispatch, LoadFailureIsReturnedUntilALoadSucceeds) {
    Loader::error = TYPE_E_LIBNOTREGISTERED;
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&wrapped);
    EXPECT_EQ(dispatch()->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"Value"}, ids), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(ids[0], 12345);
    UniqueVariant result;
    EXPECT_EQ(InvokeGet(dispatch(), 4, DISPATCH_PROPERTYGET, result.get()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(Loader::calls.load(), 3);

    Loader::error = S_OK;
    EXPECT_EQ(Lookup({L"Value"}, ids), S_OK);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(Get(dispatch(), 4), L"Ombrith");
    EXPECT_EQ(Loader::calls.load(), 4);
}

// However often a load fails, the holder's release goes on the termination list once.
TEST_F(Dispatch, RepeatedLoadAttemptsAddOneTerminationEntry) {
    Loader::error = TYPE_E_LIBNOTREGISTERED;
    std::vector<DISPID> ids;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Lookup({L"Value"}, ids), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(modulePlatform.allocations, 1);
    Loader::error = S_OK;
    EXPECT_EQ(Lookup({L"Value"}, ids), S_OK);
    EXPECT_EQ(modulePlatform.allocations, 2) << "the cache array, and no second entry";
}

TEST_F(Dispatch, TypeInformationThatIsNotInTheLibraryFailsTheLoad) {
    lib.guidError = TYPE_E_ELEMENTNOTFOUND;
    UseWrapper();
    std::vector<DISPID> ids;
    EXPECT_EQ(Lookup({L"Value"}, ids), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib.asked, std::vector<GUID>{IID_IStavrel});
    EXPECT_EQ(lib.refs(), 1) << "the library reference is released";
}

// Detach runs the holder's release: the type information's reference and the cache go; a
// second run finds nothing to do.
TEST_F(Dispatch, TerminationReleasesTheTypeInformationAndTheCache) {
    UseWrapper();
    std::vector<DISPID> ids;
    ASSERT_EQ(Lookup({L"Value"}, ids), S_OK);
    EXPECT_EQ(wrapped.refs(), 2);
    EXPECT_EQ(lib.refs(), 1);
    EXPECT_EQ(modulePlatform.liveBlocks.size(), 2u);
    module.Detach();
    EXPECT_EQ(wrapped.refs(), 1);
    EXPECT_TRUE(modulePlatform.liveBlocks.empty());
    TypeInfoHolder::ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&g_holder));
    EXPECT_EQ(wrapped.refs(), 1);
}

// First calls from several threads, each in its own apartment, load the library once; all of
// them get the one type information.
TEST_F(Dispatch, ConcurrentFirstCallsLoadOnce) {
    Loader::delayMs = 50;
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Result {
        HRESULT apartment = E_FAIL, names = E_FAIL, info = E_FAIL;
        DISPID id = 0;
        ITypeInfo* held = nullptr;
    } results[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Result& r = results[t];
            r.apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            {
                FakePlatform platform;
                Object own(platform);
                ++ready;
                ::WaitForSingleObject(go, INFINITE);
                LPOLESTR name = const_cast<LPOLESTR>(L"ApplicationName");
                r.names = own.GetIDsOfNames(IID_NULL, &name, 1, 0, &r.id);
                ComPtr<ITypeInfo> info;
                r.info = own.GetTypeInfo(0, 0, info.put());
                r.held = info.get();
            }
            ::CoUninitialize();
        });
    }
    while (ready < kThreads) ::Sleep(1);
    ::SetEvent(go);
    for (std::thread& t : threads) t.join();
    ::CloseHandle(go);

    EXPECT_EQ(Loader::calls.load(), 1);
    EXPECT_EQ(modulePlatform.allocations, 2) << "one cache array, one termination entry";
    for (const Result& r : results) {
        EXPECT_EQ(r.apartment, S_OK);
        EXPECT_EQ(r.names, S_OK);
        EXPECT_EQ(r.id, 1);
        EXPECT_EQ(r.info, S_OK);
        EXPECT_EQ(r.held, results[0].held);
    }
}

}  // namespace
}  // namespace corvane::test
