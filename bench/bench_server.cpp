// The server frame as a host sees it: the built DLL loaded with LoadLibrary and reached through
// its exports. Creation and release of a plain instance, DllGetClassObject once the class object
// is cached, and an instance's AddRef+Release against a bare virtual call.
#include <unknwn.h>

#include "bench/bench.h"
#include "corvane.h"
#include "support/server_module.h"

namespace corvane::bench {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The built DLL and its class object; the object goes before the DLL.
struct LoadedServer {
    test::ServerModule dll;
    GetClassObjectFn getClassObject = dll.Proc<GetClassObjectFn>("DllGetClassObject");
    ComPtr<IClassFactory> owner = dll.Factory(CLSID_Stavrel);
    IClassFactory* factory = owner.get();

    LoadedServer() {
        if (!factory) std::printf("Corvane.dll or its class object is not available\n");
    }
};

// The cheapest call through a virtual table that the compiler cannot see through.
struct Callee {
    virtual ULONG __stdcall Call() = 0;
};
struct Counter final : Callee {
    ULONG n = 0;
    ULONG __stdcall Call() override { return ++n; }
};
Counter g_counter;
Callee* volatile g_callee = &g_counter;

void PrintRate(const char* what, double us) { std::printf("  %-40s %8.3f us  %12.0f /s\n", what, us, 1e6 / us); }

}  // namespace

CORVANE_BENCH(server_create_release) {
    LoadedServer server;
    if (!server.factory) return;
    IClassFactory* factory = server.factory;
    // Paired with a creation that the class object refuses at once (an outer object with an
    // interface other than IUnknown), which shows the cost of the call itself; the outer is
    // never called.
    Pair p = Interleaved(
        10, 20000,
        [&] {
            IStavrel* s = nullptr;
            factory->CreateInstance(nullptr, IID_IStavrel, reinterpret_cast<void**>(&s));
            if (s) s->Release();
        },
        [&] {
            void* out = nullptr;
            factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IStavrel, &out);
        });
    PrintRate("CreateInstance + Release (plain)", p.first_us);
    PrintRate("CreateInstance refused (aggregation)", p.second_us);
    std::printf("  ratio create+release / refused call: %.1f\n", p.ratio());
}

CORVANE_BENCH(server_get_class_object) {
    LoadedServer server;
    if (!server.factory) return;
    GetClassObjectFn get = server.getClassObject;
    IClassFactory* factory = server.factory;
    Pair p = Interleaved(
        10, 100000,
        [&] {
            IClassFactory* f = nullptr;
            get(CLSID_Stavrel, IID_IClassFactory, reinterpret_cast<void**>(&f));
            if (f) f->Release();
        },
        [&] {
            factory->AddRef();
            factory->Release();
        });
    PrintRate("DllGetClassObject (cached) + Release", p.first_us);
    PrintRate("class object AddRef + Release", p.second_us);
    std::printf("  ratio DllGetClassObject / AddRef+Release: %.1f\n", p.ratio());
}

CORVANE_BENCH(server_instance_addref_release) {
    LoadedServer server;
    if (!server.factory) return;
    IStavrel* s = nullptr;
    server.factory->CreateInstance(nullptr, IID_IStavrel, reinterpret_cast<void**>(&s));
    if (!s) return;
    IStavrel* volatile instance = s;
    Pair p = Interleaved(
        10, 1000000,
        [&] {
            instance->AddRef();
            instance->Release();
        },
        [&] { g_callee->Call(); });
    PrintRate("instance AddRef + Release", p.first_us);
    PrintRate("bare virtual call", p.second_us);
    std::printf("  ratio AddRef+Release / bare virtual call: %.2f\n", p.ratio());
    s->Release();
}

}  // namespace corvane::bench
