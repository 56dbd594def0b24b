// Self-registration as an installer sees it: a full DllRegisterServer + DllUnregisterServer
// cycle of the built DLL in the prefix's real registry (the script walk in both passes, the
// type library's registration and removal), paired with writing and deleting the same keys and
// values by hand, which is the registry's own share of the cycle. The server's registration as
// found at the start is restored at the end.
#include "bench/bench.h"
#include "common/handles.h"
#include "support/constants.h"
#include "support/expected_entries.h"
#include "support/server_module.h"

namespace corvane::bench {
namespace {

using ExportFn = HRESULT(STDAPICALLTYPE*)();

constexpr wchar_t kScratch[] = L"Software\\Ombrith\\CorvaneBench";

// The script's keys and values (test::ExpectedEntries), written below a scratch key and
// deleted again.
void WriteAndDeleteByHand() {
    static const std::vector<test::Entry> entries = test::ExpectedEntries(L"Z:\\corvane\\build\\bin\\Corvane.dll");
    UniqueHkey root;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, root.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const test::Entry& e = entries[i];
        // A key with a default value is created with the value: one creation per key, as by hand.
        if (!e.name && i + 1 < entries.size() && entries[i + 1].name && entries[i + 1].key == e.key) continue;
        UniqueHkey key;
        if (::RegCreateKeyExW(root.get(), e.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
            ERROR_SUCCESS)
            continue;
        if (e.name)
            ::RegSetValueExW(key.get(), *e.name ? e.name : nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(e.text.c_str()),
                             static_cast<DWORD>((e.text.size() + 1) * sizeof(wchar_t)));
    }
    root.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
}

}  // namespace

CORVANE_BENCH(registration_cycle) {
    test::ServerModule dll;
    ExportFn registerServer = dll.Proc<ExportFn>("DllRegisterServer");
    ExportFn unregisterServer = dll.Proc<ExportFn>("DllUnregisterServer");
    if (!registerServer || !unregisterServer) {
        std::printf("Corvane.dll or its registration exports are not available\n");
        return;
    }
    const bool wasRegistered = test::KeyExists(HKEY_CLASSES_ROOT, test::kClassPath);
    HRESULT failure = registerServer();
    unregisterServer();
    if (FAILED(failure)) {
        std::printf("DllRegisterServer failed: 0x%08lx\n", static_cast<unsigned long>(failure));
        return;
    }

    double registerSeconds = 0;
    int cycles = 0;
    Pair p = Interleaved(
        5, 20,
        [&] {
            const double t0 = Now();
            if (FAILED(registerServer())) failure = E_FAIL;
            registerSeconds += Now() - t0;
            unregisterServer();
            ++cycles;
        },
        WriteAndDeleteByHand);
    if (wasRegistered) registerServer();

    if (FAILED(failure)) std::printf("  (a DllRegisterServer call failed during the run)\n");
    const double registerUs = registerSeconds * 1e6 / cycles;
    std::printf("  %-44s %9.0f us\n", "DllRegisterServer + DllUnregisterServer", p.first_us);
    std::printf("  %-44s %9.0f us\n", "  of which DllRegisterServer", registerUs);
    std::printf("  %-44s %9.0f us\n", "  of which DllUnregisterServer", p.first_us - registerUs);
    std::printf("  %-44s %9.0f us\n", "same keys and values written and deleted", p.second_us);
    std::printf("  cycle / by hand: %.2f\n", p.ratio());
}

}  // namespace corvane::bench
