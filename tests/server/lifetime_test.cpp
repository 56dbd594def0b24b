// The server's life in a host process, through the exports of the built DLL: many apartments
// racing for the class object, and loading and unloading thousands of times.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "server_dll.h"
#include "server_entries.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// What one apartment does with the server: returns the class object it was handed first.
IUnknown* UseServer(const ServerDll& dll, HANDLE start, int rounds, bool* ok) {
    *ok = false;
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return nullptr;
    ::WaitForSingleObject(start, INFINITE);
    IUnknown* first = nullptr;
    bool good = true;
    for (int i = 0; i < rounds && good; ++i) {
        IClassFactory* factory = nullptr;
        good = dll.GetClassObject(CLSID_Stavrel, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK;
        if (!good) break;
        if (!first) first = factory;
        good = factory == first;
        factory->AddRef();
        factory->Release();
        IStavrel* stavrel = nullptr;
        good = good && factory->CreateInstance(nullptr, IID_IStavrel, reinterpret_cast<void**>(&stavrel)) == S_OK;
        factory->Release();
        if (!stavrel) break;
        UniqueBstr vendor;
        good = good && stavrel->get_Vendor(vendor.put()) == S_OK && BstrText(vendor.get()) == L"Ombrith";
        good = stavrel->Release() == 0 && good;
    }
    ::CoUninitialize();
    *ok = good;
    return first;
}

TEST(ServerLifetime, ApartmentsRacingForTheClassObjectShareOne) {
    constexpr int kThreads = 12;
    constexpr int kLoads = 20;
    for (int load = 0; load < kLoads; ++load) {
        ServerDll dll;
        HANDLE start = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(start, nullptr);
        std::vector<IUnknown*> firsts(kThreads);
        bool oks[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { firsts[t] = UseServer(dll, start, 50, &oks[t]); });
        ::Sleep(5);
        ::SetEvent(start);
        for (std::thread& th : threads) th.join();
        ::CloseHandle(start);

        for (int t = 0; t < kThreads; ++t) {
            EXPECT_TRUE(oks[t]) << "thread " << t << " of load " << load;
            EXPECT_EQ(firsts[t], firsts[0]) << "a second class object was built, load " << load;
        }
        EXPECT_TRUE(LockCountIs(dll, 0));
        EXPECT_EQ(static_cast<IUnknown*>(dll.Factory().get()), firsts[0]);
        EXPECT_EQ(dll.CanUnloadNow(), S_OK);
        if (HasFailure()) return;
    }
}

// One host session: load, get the class object, create both forms, use them, release, unload.
void LoadUseUnload(ServerDll& dll) {
    dll.Load();
    {
        ComPtr<IClassFactory> factory = dll.Factory();
        ASSERT_TRUE(factory);
        ComPtr<IStavrel> stavrel;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStavrel, stavrel.put_void()), S_OK);
        UniqueBstr name(::SysAllocString(L"Corvane lifetime"));
        ASSERT_EQ(stavrel->put_ApplicationName(name.get()), S_OK);
        UniqueBstr vendor;
        ASSERT_EQ(stavrel->get_Vendor(vendor.put()), S_OK);
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(stavrel->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
        // Loads the type information into the holder, which the termination list gives back.
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);

        FakeOuter outer;
        ComPtr<IUnknown> aggregate;
        ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, aggregate.put_void()), S_OK);
        outer.inner = aggregate.get();
        ComPtr<IStavrel> inner;
        ASSERT_EQ(aggregate->QueryInterface(IID_IStavrel, inner.put_void()), S_OK);
        ASSERT_EQ(inner->put_ApplicationName(name.get()), S_OK);
    }
    ASSERT_EQ(dll.CanUnloadNow(), S_OK);
    dll.Unload();
}

SIZE_T PagefileUsage() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

// The lowest free handle value: handle tables hand out the lowest free entry, so a handle left
// open by each load pushes it up by one entry (4) per round. Asking the system for the process's
// handle list instead would walk every process's handles while the other tests start and stop.
ULONG_PTR LowestFreeHandle() {
    const HANDLE probe = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::CloseHandle(probe);
    return reinterpret_cast<ULONG_PTR>(probe);
}

// The lowest free thread-local slot: it rises when a load takes a slot and its unload does
// not give it back, which would end the host after about a thousand loads.
DWORD FreeTlsSlot() {
    const DWORD slot = ::TlsAlloc();
    ::TlsFree(slot);
    return slot;
}

struct Usage {
    SIZE_T memory;
    ULONG_PTR handle;
};

Usage MeasureUsage() { return {PagefileUsage(), LowestFreeHandle()}; }

// The type library registered by the test for the whole loop, so that every round loads the type
// information. The first load in a process raises the heap's high-water mark once (by 128 KB of
// commit under Wine); with the library registered from the start that happens in the warm-up.
// Left to the other tests, which register and remove it while this one runs, it happened in
// whichever half their timing chose.
class RegisteredTypeLib {
public:
    RegisteredTypeLib() {
        RemoveServerEntries();
        ComPtr<ITypeLib> lib;
        hr = ::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_REGISTER, lib.put());
    }
    ~RegisteredTypeLib() { RemoveServerEntries(); }
    HRESULT hr;
};

TEST(ServerLifetime, LoadingAndUnloadingLeaksNeitherMemoryNorHandles) {
    // Growth that happens once is left to the warm-up, which reports it. Wine 10 grows once at
    // about 2,000 loads of a DLL in a process (by 30-160 KB: a heap region of its own and memory
    // outside the process's view) and never again over the next 10,000; Wine 8 grows only at the
    // first loads. So the warm-up goes past 2,000 loads, and the counted halves begin after it.
    constexpr int kWarmUp = 2500;
    constexpr int kRoundsPerHalf = 1500;
    // Under Wine a clean half grows by 0 bytes, or by a page or two that the counter moves by
    // on its own; one class object left per round grows by about 120 KB over a half, one
    // instance by about 245 KB, one handle by 1500 handles. Each half must stay within the limits.
    constexpr SIZE_T kAllowedGrowth = 32 * 1024;
    constexpr DWORD kAllowedHandles = 4;
    RegisteredTypeLib typeLib;
    ASSERT_EQ(typeLib.hr, S_OK);
    ServerDll dll;
    dll.Unload();
    const SIZE_T beforeWarmUp = PagefileUsage();
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(LoadUseUnload(dll));
    const DWORD tlsBefore = FreeTlsSlot();
    Usage marks[3] = {MeasureUsage()};
    std::printf("memory grew by %lld bytes over the %d loads of the warm-up\n",
                static_cast<long long>(marks[0].memory) - static_cast<long long>(beforeWarmUp), kWarmUp);
    ASSERT_GT(marks[0].memory, 0u);
    ASSERT_NE(marks[0].handle, 0u);
    for (int half = 1; half <= 2; ++half) {
        for (int i = 0; i < kRoundsPerHalf; ++i) {
            ASSERT_NO_FATAL_FAILURE(LoadUseUnload(dll));
            if (half == 1 && i < 10) {
                ASSERT_EQ(FreeTlsSlot(), tlsBefore) << "a thread-local slot is left behind by each load";
            }
        }
        marks[half] = MeasureUsage();
    }
    auto grewBy = [&](int half) { return static_cast<long long>(marks[half].memory) - marks[half - 1].memory; };
    auto handlesGrewBy = [&](int half) {
        return (static_cast<long long>(marks[half].handle) - static_cast<long long>(marks[half - 1].handle)) / 4;
    };
    for (int half = 1; half <= 2; ++half) {
        EXPECT_LE(grewBy(half), static_cast<long long>(kAllowedGrowth)) << "memory, half " << half;
        EXPECT_LE(handlesGrewBy(half), kAllowedHandles) << "handles, half " << half;
    }
    EXPECT_EQ(FreeTlsSlot(), tlsBefore);
}

}  // namespace
}  // namespace corvane::test
