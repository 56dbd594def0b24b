// The server frame linked into the test program, for what the DLL's exports cannot show:
// failed allocations (through a FakePlatform), what is cached in the object map, and what
// detach frees. The test attaches and detaches the module itself, once per case.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "automation/type_info_holder.h"
#include "server/exports.h"
#include "server/module.h"
#include "server_dll.h"
#include "support/fake_platform.h"
#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

class LinkedServerTest : public testing::Test {
protected:
    void SetUp() override { module.Attach(::GetModuleHandleW(nullptr), ServerObjectMap()); }
    void TearDown() override {
        // Detach comes before the block check because the cached class object stays allocated
        // until then, even with no outside reference left.
        if (attached) Detach();
        EXPECT_TRUE(fake.liveBlocks.empty()) << fake.liveBlocks.size() << " blocks left allocated";
    }
    void Detach() {
        module.Detach();
        // Keeps TearDown from detaching a second time after a case that detached by itself.
        attached = false;
    }

    static ObjectMapEntry& StavrelEntry() { return CurrentModule()->objectMap()[0]; }
    static LONG LockCount() { return CurrentModule()->lockCount(); }

    // Each call adds an outside reference for as long as the returned pointer lives, so a lock
    // count read while it is held includes it. A failure is reported without ending the case, and
    // the caller gets an empty pointer.
    ComPtr<IClassFactory> Factory() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IClassFactory, factory.put_void()), S_OK);
        return factory;
    }

    FakePlatform fake;
    Module module{PlatformSeams{fake, fake, fake, fake, RealModules(), RealTypeLibraries()}};
    bool attached = true;
};

TEST_F(LinkedServerTest, ObjectMapHasTheOneStavrelEntry) {
    ObjectMapEntry* map = CurrentModule()->objectMap();
    ASSERT_NE(map[0].clsid, nullptr);
    EXPECT_TRUE(::IsEqualCLSID(*map[0].clsid, CLSID_Stavrel));
    EXPECT_EQ(map[0].cachedClassObject, nullptr);
    EXPECT_EQ(map[0].registrationCookie, 0u);
    EXPECT_EQ(map[0].description(), nullptr);
    EXPECT_EQ(map[0].categoryMap(), nullptr);
    // A null clsid ends the table, so this also shows that no second class follows.
    EXPECT_EQ(map[1].clsid, nullptr);
}

TEST_F(LinkedServerTest, RefusedRequestsBuildNothing) {
    void* out = nullptr;
    EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IClassFactory, nullptr), E_POINTER);
    // An interface ID stands in for a class ID that the map does not hold.
    EXPECT_EQ(::DllGetClassObject(IID_IStavrel, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(fake.allocations, 0);
    EXPECT_EQ(StavrelEntry().cachedClassObject, nullptr);
}

// The class object is built and cached before the requested interface is looked at. The refusal
// therefore leaves it in the map with a lock count of 0, and the later request gets the same
// object without a second allocation.
TEST_F(LinkedServerTest, RefusedInterfaceStillCachesTheClassObject) {
    void* out = nullptr;
    EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    IUnknown* cached = StavrelEntry().cachedClassObject;
    EXPECT_NE(cached, nullptr);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(Factory().get(), cached);
    EXPECT_EQ(fake.allocations, 1);
}

TEST_F(LinkedServerTest, ClassObjectOutOfMemoryCachesNothingAndRetries) {
    // Allocations are numbered from 1 over the life of the fake, and those from this number on
    // fail; 0 lets all through. Nothing has been allocated yet, so the class object itself fails.
    fake.failAllocationsFrom = 1;
    // A non-null start value shows that the failing call really wrote null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(StavrelEntry().cachedClassObject, nullptr);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_TRUE(fake.liveBlocks.empty());

    fake.failAllocationsFrom = 0;
    EXPECT_TRUE(Factory());
    EXPECT_NE(StavrelEntry().cachedClassObject, nullptr);
}

// Every allocation of a creation fails in turn (the instance, then the key object's strings):
// each gives E_OUTOFMEMORY with nothing left built and the lock count where it was, until the
// creation needs no more allocations than are let through.
TEST_F(LinkedServerTest, InstanceOutOfMemoryLeavesNothingBuilt) {
    ComPtr<IClassFactory> factory = Factory();
    for (bool aggregate : {false, true}) {
        SCOPED_TRACE(aggregate ? "aggregated" : "plain");
        FakeOuter outer;
        // The baseline is not empty: it holds the cached class object.
        const size_t blocks = fake.liveBlocks.size();
        int failing = 0;
        HRESULT hr = E_OUTOFMEMORY;
        // The bound of 100 ends the loop if the creation never stops running out of memory; hr
        // then still holds the error and fails the check after the loop.
        while (hr == E_OUTOFMEMORY && failing < 100) {
            ++failing;
            // Counted from the allocations made so far, so each pass lets one more through. After
            // the class object's single allocation the first plain pass fails from number 2, the
            // instance itself.
            fake.failAllocationsFrom = fake.allocations + failing;
            void* out = reinterpret_cast<void*>(1);
            hr = factory->CreateInstance(aggregate ? &outer : nullptr, aggregate ? IID_IUnknown : IID_IStavrel, &out);
            if (hr == S_OK) {
                // Destroys the new instance, so that the lock count falls back to the factory's 1
                // before the next form starts.
                static_cast<IUnknown*>(out)->Release();
                break;
            }
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << failing;
            EXPECT_EQ(out, nullptr);
            // The 1 is the factory reference held by this case; a failed creation must not add to
            // it.
            EXPECT_EQ(LockCount(), 1);
            EXPECT_EQ(fake.liveBlocks.size(), blocks);
            // A failed aggregation must not touch the outer object, whose reference count would
            // otherwise be left changed.
            EXPECT_FALSE(outer.calledAtAll());
        }
        fake.failAllocationsFrom = 0;
        EXPECT_EQ(hr, S_OK);
        // The instance itself and at least one of the key object's strings were made to fail.
        EXPECT_GT(failing, 2);
        EXPECT_EQ(LockCount(), 1);
    }
}

// The key object of either form calls Windows through the module's seams: its registry calls,
// its expansion and its Vendor warning reach the module's fake, not Windows.
TEST_F(LinkedServerTest, InstancesCallWindowsThroughTheModulesSeams) {
    RegistrySandbox registry;
    ScopedAppKey app;
    int expansions = 0;
    fake.expand = [&expansions](LPCWSTR text, LPWSTR buffer, DWORD size) {
        ++expansions;
        return ::ExpandEnvironmentStringsW(text, buffer, size);
    };
    ComPtr<IClassFactory> factory = Factory();
    for (bool aggregate : {false, true}) {
        SCOPED_TRACE(aggregate ? "aggregated" : "plain");
        FakeOuter outer;
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(factory->CreateInstance(aggregate ? &outer : nullptr, IID_IUnknown, unknown.put_void()), S_OK);
        outer.inner = unknown.get();
        ComPtr<IStavrel> stavrel;
        ASSERT_EQ(unknown->QueryInterface(IID_IStavrel, stavrel.put_void()), S_OK);
        UniqueBstr name(::SysAllocString(app.name().c_str()));
        ASSERT_EQ(stavrel->put_ApplicationName(name.get()), S_OK);

        fake.failingFunctions = {"RegCreateKeyExW"};
        VARIANT_BOOL created = VARIANT_TRUE;
        EXPECT_EQ(stavrel->CreateKey(&created), S_OK);
        EXPECT_EQ(created, VARIANT_FALSE);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, app.path()));
        fake.failingFunctions.clear();

        ASSERT_EQ(stavrel->CreateKey(&created), S_OK);
        ASSERT_EQ(created, VARIANT_TRUE);
        UniqueBstr text(::SysAllocString(L"%SystemRoot%"));
        ASSERT_EQ(stavrel->put_ExpandableValue(text.get()), S_OK);
        expansions = 0;
        SeamBstr expanded(fake);  // the key object allocated it from the fake
        EXPECT_EQ(stavrel->get_ExpandedValue(expanded.put()), S_OK);
        EXPECT_EQ(expansions, 1);

        fake.boxes.clear();
        EXPECT_EQ(stavrel->put_Vendor(text.get()), E_FAIL);
        EXPECT_EQ(fake.boxes.size(), 1u);
        DeleteTree(HKEY_CURRENT_USER, app.path());
        stavrel.reset();
        outer.inner = nullptr;
    }
}

// Each event moves the lock count by one and the live objects with it; LockServer moves the
// lock count alone. The DLL may unload only with both at 0.
TEST_F(LinkedServerTest, LockCountAndLiveObjectsMoveWithEachEvent) {
    using Counts = std::pair<LONG, LONG>;
    auto counts = [] { return Counts(LockCount(), CurrentModule()->liveObjects()); };
    ComPtr<IClassFactory> factory = Factory();
    // The reference kept in the map is not counted; only the first one handed outside moves both
    // numbers.
    EXPECT_EQ(counts(), Counts(1, 1)) << "first outside reference";
    {
        ComPtr<IUnknown> second;
        ASSERT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IUnknown, second.put_void()), S_OK);
        EXPECT_EQ(counts(), Counts(1, 1)) << "second outside reference";
    }
    EXPECT_EQ(counts(), Counts(1, 1)) << "back to one outside reference";

    ComPtr<IStavrel> plain;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, plain.put_void()), S_OK);
    EXPECT_EQ(counts(), Counts(2, 2)) << "plain instance";
    FakeOuter outer;
    ComPtr<IUnknown> aggregate;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, aggregate.put_void()), S_OK);
    EXPECT_EQ(counts(), Counts(3, 3)) << "aggregated instance";
    void* refused = nullptr;
    // An instance has no IClassFactory, so it is built, refuses the request and is destroyed
    // again; both counts return to 3.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
    EXPECT_EQ(counts(), Counts(3, 3)) << "instance destroyed at its first QueryInterface";

    factory->LockServer(FALSE);
    factory->LockServer(FALSE);
    // LockServer does not stop at the references it took itself: 3 locks less 2 gives 1, while the
    // three objects live on.
    EXPECT_EQ(counts(), Counts(1, 3)) << "two surplus LockServer(FALSE)";
    plain.reset();
    EXPECT_EQ(counts(), Counts(0, 2)) << "plain instance destroyed";
    // The lock count is 0 here, but two live objects still forbid the unload.
    EXPECT_EQ(::DllCanUnloadNow(), S_FALSE);
    aggregate.reset();
    factory.reset();
    // The aggregate and the class object's last outside reference each take one more off: 0 - 2 =
    // -2.
    EXPECT_EQ(counts(), Counts(-2, 0)) << "every object gone";
    EXPECT_EQ(::DllCanUnloadNow(), S_FALSE);
    // The temporary factory adds 1 and takes it back at the end of the statement, so each line
    // raises the count by the lock alone: -2, -1, 0.
    Factory()->LockServer(TRUE);
    Factory()->LockServer(TRUE);
    EXPECT_EQ(counts(), Counts(0, 0));
    EXPECT_EQ(::DllCanUnloadNow(), S_OK);
}

// Global because a termination callback is a plain function that receives only its value; the case
// clears it before use.
std::vector<DWORD_PTR> g_termCalls;
void RecordTermCall(DWORD_PTR value) noexcept { g_termCalls.push_back(value); }

TEST_F(LinkedServerTest, DetachDestroysTheCachedClassObjectThenRunsTheTermList) {
    g_termCalls.clear();
    ASSERT_TRUE(Factory());
    ASSERT_EQ(fake.liveBlocks.size(), 1u);
    ASSERT_EQ(CurrentModule()->AddTermCallback(&RecordTermCall, 1), S_OK);
    ASSERT_EQ(CurrentModule()->AddTermCallback(&RecordTermCall, 2), S_OK);
    ASSERT_EQ(LockCount(), 0);
    Detach();
    EXPECT_EQ(CurrentModule(), nullptr);
    EXPECT_EQ(ServerObjectMap()[0].cachedClassObject, nullptr);
    EXPECT_TRUE(fake.liveBlocks.empty());
    EXPECT_EQ(g_termCalls, (std::vector<DWORD_PTR>{2, 1}));
}

// Once detached there is no module: every export answers so, with its out pointer cleared,
// and reaches nothing; so does a type-information holder.
TEST_F(LinkedServerTest, WithoutAModuleTheExportsAndTheHolderRefuse) {
    Detach();
    ASSERT_EQ(CurrentModule(), nullptr);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(::DllGetClassObject(CLSID_Stavrel, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(::DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(::DllRegisterServer(), E_UNEXPECTED);
    EXPECT_EQ(::DllUnregisterServer(), E_UNEXPECTED);
    EXPECT_EQ(::DllInstall(TRUE, L"user"), E_UNEXPECTED);
    EXPECT_EQ(::DllInstall(FALSE, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.allocations, 0);

    TypeInfoHolder holder(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(holder.GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), E_UNEXPECTED);
    EXPECT_EQ(info, nullptr);
}

// A class object and an instance still referenced when the module detaches: the class
// object builds nothing more, and both are freed by their last Release, with no module left
// to count them.
TEST_F(LinkedServerTest, ObjectsThatOutliveTheDetachEndCleanly) {
    ComPtr<IClassFactory> factory = Factory();
    ComPtr<IStavrel> instance;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, instance.put_void()), S_OK);
    Detach();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    instance.reset();
    factory.reset();
    EXPECT_TRUE(fake.liveBlocks.empty());
}

// The instances' type information is found through the type-library seam of the module
// attached at the time, not of the DLL's own module object.
TEST_F(LinkedServerTest, TypeInformationComesThroughTheAttachedModulesSeam) {
    Detach();
    FakePlatform libraries;
    libraries.failingFunctions = {"LoadRegTypeLib"};
    Module own{PlatformSeams{fake, fake, fake, fake, RealModules(), libraries}};
    own.Attach(::GetModuleHandleW(nullptr), ServerObjectMap());
    {
        ComPtr<IDispatch> object;
        ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IDispatch, object.put_void()), S_OK);
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), HRESULT_FROM_WIN32(libraries.registryError));
        EXPECT_EQ(libraries.CountCalls("LoadRegTypeLib"), 1u);
    }
    own.Detach();
}

}  // namespace
}  // namespace corvane::test
