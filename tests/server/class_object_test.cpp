// DllGetClassObject, the class object and LockServer, through the exports of the built DLL.
#include <gtest/gtest.h>

#include <oaidl.h>
#include <ocidl.h>

#include "server_dll.h"
#include "support/constants.h"

namespace corvane::test {
namespace {

// Stavrel's class id with its last byte changed: class ids are compared on all 16 bytes.
constexpr CLSID kNearlyStavrel = {0x5D3A7E21, 0x48C6, 0x4B0F, {0xA1, 0xD9, 0x7C, 0x2E, 0x6B, 0x94, 0xF0, 0x36}};

class ClassObjectTest : public testing::Test {
protected:
    // Every case gives back what it took: the DLL could unload when it ends.
    void TearDown() override { EXPECT_EQ(dll.CanUnloadNow(), S_OK); }
    ServerDll dll;
};

TEST_F(ClassObjectTest, CanUnloadRightAfterLoad) { EXPECT_EQ(dll.CanUnloadNow(), S_OK); }

TEST_F(ClassObjectTest, OutsideReferenceHoldsTheDllUntilReleased) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(dll.GetClassObject(CLSID_Stavrel, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    // The cached reference stays: the count after the last outside Release is 1, not 0.
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);

    // Still cached, so the same object comes back.
    ComPtr<IClassFactory> again = dll.Factory();
    EXPECT_EQ(again.get(), factory);
}

// Any number of outside references holds the DLL once; only the step back to the cached
// reference alone gives it back.
TEST_F(ClassObjectTest, TwoCallsGiveOnePointerThatHoldsTheDllUntilTheLastRelease) {
    ComPtr<IClassFactory> first = dll.Factory();
    ComPtr<IUnknown> second;
    ASSERT_EQ(dll.GetClassObject(CLSID_Stavrel, IID_IUnknown, second.put_void()), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(first.get()), second.get());
    for (int i = 0; i < 3; ++i) first->AddRef();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    for (int i = 0; i < 3; ++i) first->Release();
    second.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    first.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

struct GetClassObjectCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
};

// Refusals leave a null out pointer and no unit of the lock count behind (checked at TearDown).
const GetClassObjectCase kRefusedClassObjects[] = {
    {"another class id", &IID_IStavrel, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"null class id", &GUID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"class id one byte off", &kNearlyStavrel, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"IDispatch of the class object", &CLSID_Stavrel, &IID_IDispatch, E_NOINTERFACE},
    {"IStavrel of the class object", &CLSID_Stavrel, &IID_IStavrel, E_NOINTERFACE},
    {"IClassFactory2", &CLSID_Stavrel, &IID_IClassFactory2, E_NOINTERFACE},
};

// A null class id names no class and a null interface id no interface, wherever one is taken;
// the out pointer is still checked first and cleared.
TEST_F(ClassObjectTest, NullIdsGetTheAnswersOfUnknownIds) {
    const IID* const kNoId = nullptr;
    const struct {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } calls[] = {
        {"null class id", kNoId, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"null class id and interface id", kNoId, kNoId, CLASS_E_CLASSNOTAVAILABLE},
        {"Stavrel, null interface id", &CLSID_Stavrel, kNoId, E_NOINTERFACE},
        {"another class id, null interface id", &IID_IStavrel, kNoId, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        void* out = kGarbage;
        EXPECT_EQ(dll.GetClassObjectByPointer(c.clsid, c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(dll.GetClassObjectByPointer(c.clsid, c.iid, nullptr), E_POINTER);
    }

    ComPtr<IClassFactory> factory = dll.Factory();
    ASSERT_TRUE(factory);
    FakeOuter outer;
    void* out = kGarbage;
    EXPECT_EQ(CallSlot(factory.get(), kQueryInterfaceSlot, kNoId, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CallSlot(factory.get(), kQueryInterfaceSlot, kNoId, static_cast<void**>(nullptr)), E_POINTER);
    for (IUnknown* aggregate : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&outer)}) {
        SCOPED_TRACE(aggregate ? "aggregated" : "plain");
        out = kGarbage;
        EXPECT_EQ(CallSlot(factory.get(), kCreateInstanceSlot, aggregate, kNoId, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CallSlot(factory.get(), kCreateInstanceSlot, aggregate, kNoId, static_cast<void**>(nullptr)),
                  E_POINTER);
    }
    EXPECT_FALSE(outer.calledAtAll());
    factory.reset();
    EXPECT_TRUE(LockCountIs(dll, 0));
}

TEST_F(ClassObjectTest, RefusedRequestsLeaveNullAndNoLock) {
    for (const GetClassObjectCase& c : kRefusedClassObjects) {
        SCOPED_TRACE(c.name);
        void* out = kGarbage;
        EXPECT_EQ(dll.GetClassObject(*c.clsid, *c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
    }
    // The refused IDispatch built and cached the class object, which still answers.
    ComPtr<IClassFactory> factory = dll.Factory();
    EXPECT_TRUE(factory);
}

TEST_F(ClassObjectTest, NullOutPointerIsRefused) {
    EXPECT_EQ(dll.GetClassObject(CLSID_Stavrel, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(dll.GetClassObject(IID_IStavrel, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ClassObjectTest, QueryInterfaceOfTheClassObject) {
    ComPtr<IClassFactory> factory = dll.Factory();
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(factory.get()));
    for (const IID* iid : {&IID_IDispatch, &IID_IStavrel, &IID_IClassFactory2, &IID_ISupportErrorInfo}) {
        void* out = kGarbage;
        EXPECT_EQ(factory->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
}

struct CreateCase {
    const char* name;
    bool aggregate;
    const IID* iid;
    bool nullOut;
    HRESULT expected;
};

// Creations that fail: nothing stays built and the lock count is what it was.
const CreateCase kFailedCreations[] = {
    {"null out pointer", false, &IID_IStavrel, true, E_POINTER},
    {"null out pointer, aggregated", true, &IID_IUnknown, true, E_POINTER},
    {"aggregated, asking IStavrel", true, &IID_IStavrel, false, CLASS_E_NOAGGREGATION},
    {"aggregated, asking IDispatch", true, &IID_IDispatch, false, CLASS_E_NOAGGREGATION},
    {"ISupportErrorInfo", false, &IID_ISupportErrorInfo, false, E_NOINTERFACE},
    {"IClassFactory", false, &IID_IClassFactory, false, E_NOINTERFACE},
    {"IProvideClassInfo", false, &IID_IProvideClassInfo, false, E_NOINTERFACE},
};

TEST_F(ClassObjectTest, FailedCreationsLeaveTheLockCount) {
    for (const CreateCase& c : kFailedCreations) {
        SCOPED_TRACE(c.name);
        FakeOuter outer;
        void* out = kGarbage;
        EXPECT_EQ(dll.Factory()->CreateInstance(c.aggregate ? &outer : nullptr, *c.iid, c.nullOut ? nullptr : &out),
                  c.expected);
        if (!c.nullOut) {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_FALSE(outer.calledAtAll());
        EXPECT_TRUE(LockCountIs(dll, 0));
    }
}

TEST_F(ClassObjectTest, InstanceHoldsTheDllUntilItsLastRelease) {
    ComPtr<IClassFactory> factory = dll.Factory();
    IStavrel* stavrel = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, reinterpret_cast<void**>(&stavrel)), S_OK);
    ASSERT_NE(stavrel, nullptr);
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(stavrel->Release(), 0u);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

// Each step is a LockServer call and the lock count it leaves.
struct LockStep {
    BOOL lock;
    LONG count;
};

TEST_F(ClassObjectTest, LockServerCountsWithoutAFloor) {
    const LockStep steps[] = {{TRUE, 1}, {TRUE, 2}, {FALSE, 1}, {FALSE, 0}, {FALSE, -1}, {7, 0}, {FALSE, -1}};
    for (const LockStep& s : steps) {
        EXPECT_EQ(dll.Factory()->LockServer(s.lock), S_OK);
        EXPECT_TRUE(LockCountIs(dll, s.count)) << "after LockServer(" << s.lock << ")";
    }
    // Below zero the DLL stays loaded until a LockServer(TRUE) balances the count.
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    dll.Factory()->LockServer(TRUE);
    EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

// A caller that gives back a lock it never took brings the count to 0 while an object still
// lives: the class object it holds, or an instance after that reference is gone. The DLL stays
// loaded until the objects are gone and the count is balanced, then it can unload.
TEST_F(ClassObjectTest, SurplusUnlockNeverUnloadsALiveObject) {
    for (bool aggregate : {false, true}) {
        SCOPED_TRACE(aggregate ? "aggregated" : "plain");
        ComPtr<IClassFactory> factory = dll.Factory();
        ASSERT_EQ(factory->LockServer(FALSE), S_OK);
        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "the class object is held";

        FakeOuter outer;
        ComPtr<IUnknown> instance;
        ASSERT_EQ(factory->CreateInstance(aggregate ? &outer : nullptr, IID_IUnknown, instance.put_void()), S_OK);
        factory.reset();
        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "the instance lives";
        ComPtr<IStavrel> stavrel;
        ASSERT_EQ(instance->QueryInterface(IID_IStavrel, stavrel.put_void()), S_OK);
        UniqueBstr vendor;
        EXPECT_EQ(stavrel->get_Vendor(vendor.put()), S_OK);
        stavrel.reset();
        instance.reset();

        EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "the count is below zero";
        EXPECT_TRUE(LockCountIs(dll, -1));
        dll.Factory()->LockServer(TRUE);
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
    }
}

}  // namespace
}  // namespace corvane::test
