// Corvane sample (C++): creates Stavrel by its ProgID, keeps one value for the current user
// under HKEY_CURRENT_USER\Software\Ombrith\CorvaneSample and reads it back, through the
// IStavrel interface generated from the type library's IDL.
//   corvane_sample_client.exe    finds the class through its registration
//   corvane_regfree_sample.exe   the same program with an application manifest that depends on
//                                the Ombrith.Corvane assembly: needs no registration
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "common/handles.h"
#include "corvane.h"

using corvane::ComPtr;
using corvane::UniqueBstr;

namespace {

bool Failed(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return false;
    std::printf("failed: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
    return true;
}

// Where the class cannot be found or created, corvane-check says why.
constexpr char kAsk[] = "corvane-check.exe, beside Corvane.dll, tells why and what fixes it";

int Run() {
    CLSID clsid;
    if (Failed(::CLSIDFromProgID(L"Ombrith.Stavrel", &clsid),
               "Ombrith.Stavrel is neither registered nor named by the program's manifest")) {
        std::printf("%s\n", kAsk);
        return 1;
    }
    ComPtr<IStavrel> stavrel;
    if (Failed(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IStavrel, stavrel.put_void()),
               "CoCreateInstance")) {
        std::printf("%s\n", kAsk);
        return 1;
    }

    UniqueBstr application(::SysAllocString(L"CorvaneSample"));
    UniqueBstr keyName(::SysAllocString(L"Greeting"));
    UniqueBstr text(::SysAllocString(L"Hello from C++, %USERNAME%"));
    VARIANT_BOOL created = VARIANT_FALSE;
    if (Failed(stavrel->put_ApplicationName(application.get()), "ApplicationName") ||
        Failed(stavrel->put_KeyName(keyName.get()), "KeyName") || Failed(stavrel->CreateKey(&created), "CreateKey"))
        return 1;
    if (created != VARIANT_TRUE) {
        std::printf("failed: CreateKey\n");
        return 1;
    }
    // A text with an environment-variable reference, stored as REG_EXPAND_SZ.
    if (Failed(stavrel->put_ExpandableValue(text.get()), "ExpandableValue")) return 1;

    UniqueBstr stored, expanded;
    if (Failed(stavrel->get_Value(stored.put()), "Value") ||
        Failed(stavrel->get_ExpandedValue(expanded.put()), "ExpandedValue"))
        return 1;
#if defined(__aarch64__)
    const char* const architecture = "ARM64";
#else
    const char* const architecture = sizeof(void*) == 8 ? "AMD64" : "x86";
#endif
    std::printf("C++, %s: HKCU\\Software\\Ombrith\\CorvaneSample, value Greeting\n", architecture);
    std::printf("  stored:   %ls\n", stored.get() ? stored.get() : L"");
    std::printf("  expanded: %ls\n", expanded.get() ? expanded.get() : L"");
    return 0;
}

}  // namespace

int main() {
    if (Failed(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx")) return 1;
    const int code = Run();
    ::CoUninitialize();
    return code;
}
