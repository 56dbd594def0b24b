// Plain and aggregated instances, through the exports of the built DLL.
#include <gtest/gtest.h>

#include <oaidl.h>
#include <ocidl.h>

#include "server_dll.h"
#include "support/constants.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// IDispatchEx {A6EF9860-C720-11D0-9337-00A0C90DCAA9}, which script engines ask for first.
constexpr IID kIDispatchEx = {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}};

// Interfaces the class does not offer.
const IID* const kNotOffered[] = {&IID_ISupportErrorInfo, &IID_IClassFactory, &IID_IProvideClassInfo,
                                  &IID_IPersist,          &IID_IMarshal,      &IID_IConnectionPointContainer,
                                  &kIDispatchEx};

// Holds a class object reference for each case. That reference alone keeps the DLL from unloading,
// so TearDown drops it before asking; a case's own locals are already gone by then, and whatever
// still holds the DLL is a leak.
class InstanceTest : public testing::Test {
protected:
    void SetUp() override { factory = dll.Factory(); }
    void TearDown() override {
        factory.reset();
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
    }
    // Declared before factory so that it is destroyed after it: a reference still held then is
    // released while dll exists.
    ServerDll dll;
    ComPtr<IClassFactory> factory;
};

// Uses a raw pointer because the value returned by each Release is part of what is checked.
TEST_F(InstanceTest, PlainInstanceHasOnePointerForItsThreeInterfaces) {
    IStavrel* stavrel = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, reinterpret_cast<void**>(&stavrel)), S_OK);
    // Follows the reference count. In the first round QueryInterface brings it to 2, AddRef
    // returns 3, which is the raised expected plus 1, and Release goes back to 2. After three
    // rounds it is 4, and the loop below releases down to 1.
    ULONG expected = 1;
    for (const IID* iid : {&IID_IUnknown, &IID_IStavrel, &IID_IDispatch}) {
        void* out = nullptr;
        ASSERT_EQ(stavrel->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, stavrel);
        // Each answer is one more reference: AddRef shows the count it reached.
        EXPECT_EQ(stavrel->AddRef(), ++expected + 1);
        stavrel->Release();
    }
    while (expected > 1) EXPECT_EQ(stavrel->Release(), --expected);
    // With the class object given back, only the instance can still be holding the DLL.
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(stavrel->Release(), 0u);
    EXPECT_TRUE(LockCountIs(dll, 0));
}

TEST_F(InstanceTest, PlainInstanceRefusesOtherInterfaces) {
    ComPtr<IStavrel> stavrel;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, stavrel.put_void()), S_OK);
    for (const IID* iid : kNotOffered) {
        // Starts as a non-null value, so the null found afterwards proves that the refusal wrote
        // to it.
        void* out = kGarbage;
        EXPECT_EQ(stavrel->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(stavrel->QueryInterface(IID_IStavrel, nullptr), E_POINTER);
    // Refusals took no reference.
    stavrel->AddRef();
    EXPECT_EQ(stavrel->Release(), 1u);
}

// The two forms' IStavrel: the plain instance itself, or the inner object of an aggregate.
struct Form {
    const char* name;
    bool aggregate;
};
const Form kForms[] = {{"plain", false}, {"aggregated", true}};

// One instance of either form, with its IStavrel pointer; the aggregate's controlling unknown
// forwards to the non-delegating IUnknown as a real outer object would.
struct Instance {
    // The order of these members matters. They are destroyed from last to first, so stavrel, whose
    // Release goes to the outer in an aggregate, is gone before nonDelegating destroys the object,
    // and outer outlives both.
    FakeOuter outer;
    ComPtr<IUnknown> nonDelegating;
    ComPtr<IStavrel> stavrel;

    HRESULT Create(IClassFactory* factory, bool aggregate) {
        if (!aggregate) return factory->CreateInstance(nullptr, IID_IStavrel, stavrel.put_void());
        // An aggregated creation must ask for IUnknown; other interfaces are refused with
        // CLASS_E_NOAGGREGATION. IStavrel is therefore fetched in a second step.
        HRESULT hr = factory->CreateInstance(&outer, IID_IUnknown, nonDelegating.put_void());
        if (FAILED(hr)) return hr;
        // Adds nothing to the inner object's own count, which stays at 1 for the cases that check
        // it.
        outer.inner = nonDelegating.get();
        return nonDelegating->QueryInterface(IID_IStavrel, stavrel.put_void());
    }
};

// A null interface id is no interface: the plain instance's QueryInterface and the aggregate's
// non-delegating one refuse it, clear the out pointer and take no reference. (The aggregate's
// inner pointer asks the controlling unknown first, whose answer is its own.)
TEST_F(InstanceTest, NullInterfaceIdIsNoInterface) {
    const IID* const kNoId = nullptr;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Instance o;
        ASSERT_EQ(o.Create(factory.get(), form.aggregate), S_OK);
        IUnknown* own = form.aggregate ? o.nonDelegating.get() : o.stavrel.get();
        void* out = kGarbage;
        EXPECT_EQ(CallSlot(own, kQueryInterfaceSlot, kNoId, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CallSlot(own, kQueryInterfaceSlot, kNoId, static_cast<void**>(nullptr)), E_POINTER);
        own->AddRef();
        EXPECT_EQ(own->Release(), 1u);
    }
}

TEST_F(InstanceTest, BothFormsAreTheKeyObjectThroughTheVtable) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Instance o;
        ASSERT_EQ(o.Create(factory.get(), form.aggregate), S_OK);
        UniqueBstr vendor, app;
        ASSERT_EQ(o.stavrel->get_Vendor(vendor.put()), S_OK);
        EXPECT_EQ(BstrText(vendor.get()), L"Ombrith");
        ASSERT_EQ(o.stavrel->get_ApplicationName(app.put()), S_OK);
        // COM also lets a null BSTR stand for an empty string, so the pointer is checked apart
        // from the text: a new instance hands out an allocated empty string.
        ASSERT_NE(app.get(), nullptr);
        EXPECT_EQ(BstrText(app.get()), L"");
        UniqueBstr name(::SysAllocString(L"Corvane tests"));
        ASSERT_EQ(o.stavrel->put_ApplicationName(name.get()), S_OK);
        ASSERT_EQ(o.stavrel->get_ApplicationName(app.put()), S_OK);
        EXPECT_EQ(BstrText(app.get()), L"Corvane tests");
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(o.stavrel->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        // For the aggregate this query travels through the outer and back to the inner object, and
        // must still end at the same pointer.
        EXPECT_EQ(static_cast<IUnknown*>(dispatch.get()), static_cast<IUnknown*>(o.stavrel.get()));
        UINT count = 0;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
    }
}

// An outer object owns its inner one, so a reference in the other direction would form a cycle and
// neither would ever be destroyed.
TEST_F(InstanceTest, AggregatedCreationTakesNoReferenceOnTheOuter) {
    FakeOuter outer;
    IUnknown* nonDelegating = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&nonDelegating)), S_OK);
    ASSERT_NE(nonDelegating, nullptr);
    EXPECT_NE(nonDelegating, static_cast<IUnknown*>(&outer));
    EXPECT_FALSE(outer.calledAtAll());
    factory.reset();
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    // Destroyed through the non-delegating Release, without a word to the outer.
    EXPECT_EQ(nonDelegating->Release(), 0u);
    EXPECT_FALSE(outer.calledAtAll());
    EXPECT_TRUE(LockCountIs(dll, 0));
}

// The own count goes from 1 to 2 and back, to 2 with self, to 3 with the extra AddRef, then down
// to 1 again. Only interfaces other than IUnknown are counted on the outer.
TEST_F(InstanceTest, NonDelegatingUnknownCountsItselfAndHandsOutTheInner) {
    Instance o;
    ASSERT_EQ(o.Create(factory.get(), true), S_OK);
    IUnknown* nd = o.nonDelegating.get();
    // The QueryInterface in Create counted on the outer: once, and the own count stayed at 1.
    EXPECT_EQ(o.outer.addRefs, 1);
    EXPECT_EQ(o.outer.queries, 0);
    EXPECT_EQ(nd->AddRef(), 2u);
    EXPECT_EQ(nd->Release(), 1u);
    EXPECT_NE(static_cast<IUnknown*>(o.stavrel.get()), nd);

    ComPtr<IUnknown> self;
    ASSERT_EQ(nd->QueryInterface(IID_IUnknown, self.put_void()), S_OK);
    EXPECT_EQ(self.get(), nd);
    EXPECT_EQ(nd->AddRef(), 3u);
    nd->Release();
    self.reset();

    void* dispatch = nullptr;
    ASSERT_EQ(nd->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(dispatch, o.stavrel.get());
    EXPECT_EQ(o.outer.addRefs, 2);
    // This reference was counted by the outer, so its Release goes there and leaves the own count
    // alone.
    static_cast<IDispatch*>(dispatch)->Release();

    // The non-delegating QueryInterface answers from the object's own table. The outer's query
    // count, still 0 at the end, shows that it is never consulted.
    for (const IID* iid : kNotOffered) {
        void* out = kGarbage;
        EXPECT_EQ(nd->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(nd->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(nd->QueryInterface(IID_IStavrel, nullptr), E_POINTER);
    EXPECT_EQ(o.outer.queries, 0);
    EXPECT_EQ(o.outer.addRefs, 2);
}

TEST_F(InstanceTest, InnerCountingReachesOnlyTheOuter) {
    Instance o;
    ASSERT_EQ(o.Create(factory.get(), true), S_OK);
    // Create has already counted on the outer, so the checks compare against these starting
    // values.
    const int addRefs = o.outer.addRefs, releases = o.outer.releases;
    // EXPECT_EQ binds its arguments by reference, so the outer's count is read after the call has
    // changed it.
    EXPECT_EQ(o.stavrel->AddRef(), o.outer.count);
    EXPECT_EQ(o.stavrel->Release(), o.outer.count);
    EXPECT_EQ(o.outer.addRefs, addRefs + 1);
    EXPECT_EQ(o.outer.releases, releases + 1);
    EXPECT_EQ(o.outer.queries, 0);
    // The own count did not move.
    EXPECT_EQ(o.nonDelegating->AddRef(), 2u);
    EXPECT_EQ(o.nonDelegating->Release(), 1u);
}

TEST_F(InstanceTest, InnerQueryInterfaceAsksTheOuterFirst) {
    Instance o;
    ASSERT_EQ(o.Create(factory.get(), true), S_OK);
    // IUnknown of the aggregate is the outer's identity.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(o.stavrel->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&o.outer));
    EXPECT_EQ(o.outer.queries, 1);

    // Now both sides turn the interface down: the outer by this list, the inner object because its
    // table lacks it. The query total rises by just one, so the outer is asked once per call.
    o.outer.refused = {IID_ISupportErrorInfo};
    void* out = kGarbage;
    EXPECT_EQ(o.stavrel->QueryInterface(IID_ISupportErrorInfo, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(o.outer.queries, 2);
}

TEST_F(InstanceTest, InnerFallsBackToItsOwnTableWhenTheOuterRefuses) {
    for (const IID* iid : {&IID_IDispatch, &IID_IStavrel}) {
        // A new instance for each interface starts the outer's query count at 0 again.
        Instance o;
        ASSERT_EQ(o.Create(factory.get(), true), S_OK);
        o.outer.refused = {*iid};
        const int addRefs = o.outer.addRefs;
        void* out = nullptr;
        ASSERT_EQ(o.stavrel->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, o.stavrel.get());
        EXPECT_EQ(o.outer.queries, 1);
        // The fallback's reference is still counted by the outer.
        EXPECT_EQ(o.outer.addRefs, addRefs + 1);
        static_cast<IUnknown*>(out)->Release();
    }
}

TEST_F(InstanceTest, AggregateIsDestroyedByTheLastNonDelegatingRelease) {
    Instance o;
    ASSERT_EQ(o.Create(factory.get(), true), S_OK);
    factory.reset();
    // Gives back the outer's reference taken in Create. The object survives this, since its life
    // depends on the own count alone.
    o.stavrel.reset();
    EXPECT_EQ(o.outer.addRefs, o.outer.releases);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    EXPECT_EQ(o.nonDelegating->AddRef(), 2u);
    EXPECT_EQ(o.nonDelegating->Release(), 1u);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);
    // Takes the pointer out of the ComPtr first; otherwise its destructor would release an object
    // that is already destroyed.
    EXPECT_EQ(o.nonDelegating.release()->Release(), 0u);
    EXPECT_TRUE(LockCountIs(dll, 0));
    // Still balanced, so the destruction itself made no unpaired call on the outer.
    EXPECT_EQ(o.outer.addRefs, o.outer.releases);
}

}  // namespace
}  // namespace corvane::test
