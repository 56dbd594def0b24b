// The module object: attach and detach in their order, the termination list, the lock count
// and DllCanUnloadNow, in this program and in the built DLL.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server/exports.h"
#include "server/module.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// What attach and detach did, in order.
std::vector<std::string> g_events;

struct FakeClassObject final : IUnknown {
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        g_events.push_back("release class object");
        return --refs;
    }
};

void FirstHook(BOOL starting) { g_events.push_back(starting ? "first on" : "first off"); }
void SecondHook(BOOL starting) { g_events.push_back(starting ? "second on" : "second off"); }
void RecordTerm(DWORD_PTR value) { g_events.push_back("term " + std::to_string(value)); }

ObjectMapEntry Entry(const CLSID* clsid, ObjectMapEntry::ClassHookFn hook, IUnknown* cached) {
    return ObjectMapEntry{clsid, nullptr, nullptr, nullptr, cached, 0, nullptr, nullptr, hook};
}

class ModuleObject : public testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
    void Attach(ObjectMapEntry* map) { module.Attach(::GetModuleHandleW(nullptr), map); }

    FakePlatform platform;
    Module module{PlatformSeams{platform, platform, platform, platform, RealModules(), RealTypeLibraries()}};
    ObjectMapEntry emptyMap[1] = {};
};

// Attach: hooks in table order. Detach: each cached class object released and cleared, hooks
// with FALSE, then the termination list, newest first.
TEST_F(ModuleObject, AttachAndDetachRunInOrder) {
    const CLSID first = {1, 0, 0, {0}}, second = {2, 0, 0, {0}};
    FakeClassObject classObject;
    ObjectMapEntry map[] = {Entry(&first, FirstHook, &classObject), Entry(&second, SecondHook, nullptr), {}};
    Attach(map);
    EXPECT_EQ(CurrentModule(), &module);
    EXPECT_EQ(module.instance(), ::GetModuleHandleW(nullptr));
    EXPECT_EQ(module.objectMap(), map);
    EXPECT_EQ(module.lockCount(), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"first on", "second on"}));

    g_events.clear();
    ASSERT_EQ(module.AddTermCallback(RecordTerm, 1), S_OK);
    ASSERT_EQ(module.AddTermCallback(RecordTerm, 2), S_OK);
    ASSERT_EQ(module.AddTermCallback(RecordTerm, 3), S_OK);
    module.Detach();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release class object", "first off", "second off", "term 3", "term 2",
                                                  "term 1"}));
    EXPECT_EQ(classObject.refs, 0);
    EXPECT_EQ(map[0].cachedClassObject, nullptr);
    EXPECT_TRUE(platform.liveBlocks.empty()) << "every node is freed";
}

// The value reaches the callback at full pointer width.
TEST_F(ModuleObject, TerminationValueIsPointerSized) {
    static_assert(sizeof(DWORD_PTR) == sizeof(void*));
    static DWORD_PTR seen = 0;
    const DWORD_PTR value = ~DWORD_PTR{0} - 5;
    Attach(emptyMap);
    ASSERT_EQ(module.AddTermCallback([](DWORD_PTR v) { seen = v; }, value), S_OK);
    module.Detach();
    EXPECT_EQ(seen, value);
}

TEST_F(ModuleObject, TerminationEntryThatCannotBeAllocatedIsNotAdded) {
    Attach(emptyMap);
    platform.failAllocationsFrom = 1;
    EXPECT_EQ(module.AddTermCallback(RecordTerm, 7), E_OUTOFMEMORY);
    module.Detach();
    EXPECT_TRUE(g_events.empty());
}

// S_OK only at exactly 0: a negative count (more releases than locks) is not 0.
TEST_F(ModuleObject, CanUnloadOnlyAtZero) {
    Attach(emptyMap);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(module.Unlock(), -1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(module.Lock(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(module.Lock(), 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    module.Unlock();
    module.Detach();
}

TEST_F(ModuleObject, LockCountStaysExactUnderConcurrentChanges) {
    Attach(emptyMap);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 20000; ++i) {
                module.Lock();
                module.Unlock();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(module.lockCount(), 0);
    module.Detach();
}

// DllMain attaches the server's own module object and returns TRUE for every reason.
TEST(DllMainEntry, AttachesTheModuleAndReturnsTrue) {
    HINSTANCE self = ::GetModuleHandleW(nullptr);
    ASSERT_TRUE(DllMain(self, DLL_PROCESS_ATTACH, nullptr));
    ASSERT_NE(CurrentModule(), nullptr);
    EXPECT_EQ(CurrentModule()->instance(), self);
    EXPECT_EQ(CurrentModule()->objectMap(), ServerObjectMap());
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_TRUE(DllMain(self, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllMain(self, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(DllMain(self, DLL_PROCESS_DETACH, nullptr));
}

}  // namespace
}  // namespace corvane::test
