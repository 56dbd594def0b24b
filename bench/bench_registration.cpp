// Self-registration as an installer sees it: a full DllRegisterServer + DllUnregisterServer
// cycle of the built DLL in the prefix's real registry (the script walk in both passes, the
// type library's registration and removal), paired with writing and deleting the same keys and
// values by hand, which is the registry's own share of the cycle. The server's registration as
// found at the start is restored at the end.
#include "bench/bench.h"

namespace corvane::bench {
namespace {

using ExportFn = HRESULT(STDAPICALLTYPE*)();

const wchar_t kClassKey[] = L"CLSID\\{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}";

ExportFn Export(HMODULE module, const char* name) {
    return module ? reinterpret_cast<ExportFn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

bool ClassRegistered() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

void SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((::lstrlenW(text) + 1) * sizeof(wchar_t)));
}

// The script's eleven keys and eleven values, written below a scratch key and deleted again.
void WriteAndDeleteByHand() {
    struct Entry {
        const wchar_t* key;
        const wchar_t* name;
        const wchar_t* text;
    };
    static const Entry entries[] = {
        {L"Ombrith.Stavrel.1", nullptr, L"Stavrel Class"},
        {L"Ombrith.Stavrel.1\\CLSID", nullptr, L"{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}"},
        {L"Ombrith.Stavrel", nullptr, L"Stavrel Class"},
        {L"Ombrith.Stavrel\\CLSID", nullptr, L"{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}"},
        {L"Ombrith.Stavrel\\CurVer", nullptr, L"Ombrith.Stavrel.1"},
        {L"C", nullptr, L"Stavrel Class"},
        {L"C\\ProgID", nullptr, L"Ombrith.Stavrel.1"},
        {L"C\\VersionIndependentProgID", nullptr, L"Ombrith.Stavrel"},
        {L"C\\Programmable", nullptr, nullptr},
        {L"C\\InprocServer32", nullptr, L"Z:\\corvane\\build\\bin\\Corvane.dll"},
        {L"C\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {L"C\\TypeLib", nullptr, L"{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}"},
    };
    HKEY root = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Ombrith\\CorvaneBench", 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &root, nullptr) != ERROR_SUCCESS)
        return;
    for (const Entry& e : entries) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(root, e.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            continue;
        if (e.text) SetText(key, e.name, e.text);
        ::RegCloseKey(key);
    }
    ::RegCloseKey(root);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Ombrith\\CorvaneBench");
}

}  // namespace

CORVANE_BENCH(registration_cycle) {
    HMODULE module = ::LoadLibraryW(L"Corvane.dll");
    ExportFn registerServer = Export(module, "DllRegisterServer");
    ExportFn unregisterServer = Export(module, "DllUnregisterServer");
    if (!registerServer || !unregisterServer) {
        std::printf("Corvane.dll or its registration exports are not available\n");
        return;
    }
    const bool wasRegistered = ClassRegistered();
    HRESULT failure = registerServer();
    unregisterServer();
    if (FAILED(failure)) {
        std::printf("DllRegisterServer failed: 0x%08lx\n", static_cast<unsigned long>(failure));
        ::FreeLibrary(module);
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
    ::FreeLibrary(module);

    if (FAILED(failure)) std::printf("  (a DllRegisterServer call failed during the run)\n");
    const double registerUs = registerSeconds * 1e6 / cycles;
    std::printf("  %-44s %9.0f us\n", "DllRegisterServer + DllUnregisterServer", p.first_us);
    std::printf("  %-44s %9.0f us\n", "  of which DllRegisterServer", registerUs);
    std::printf("  %-44s %9.0f us\n", "  of which DllUnregisterServer", p.first_us - registerUs);
    std::printf("  %-44s %9.0f us\n", "same keys and values written and deleted", p.second_us);
    std::printf("  cycle / by hand: %.2f\n", p.ratio());
}

}  // namespace corvane::bench
