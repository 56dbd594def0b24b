// Corvane SDK sample (C++): creates Stavrel by its ProgID, stores one value for the current user
// under HKEY_CURRENT_USER\Software\Ombrith\CorvaneSdkSample and reads it back, early-bound
// through IStavrel from corvane.h. Prints which Corvane.dll the COM run time loaded.
//   corvane_sdk_sample.exe
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>

#include "corvane.h"

namespace {

// Owns one BSTR: SysFreeString at the end of its scope.
class Bstr {
public:
    explicit Bstr(const wchar_t* text = nullptr) : text_(text ? ::SysAllocString(text) : nullptr) {}
    ~Bstr() { ::SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }
    BSTR* out() {
        ::SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }

private:
    BSTR text_;
};

bool Failed(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return false;
    std::printf("failed: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
    return true;
}

int Use(IStavrel* stavrel) {
    const bool is64 = sizeof(void*) == 8;
    Bstr application(L"CorvaneSdkSample"), keyName(L"Greeting");
    Bstr text(is64 ? L"Hello from the Corvane SDK, x64" : L"Hello from the Corvane SDK, x86");
    VARIANT_BOOL created = VARIANT_FALSE;
    if (Failed(stavrel->put_ApplicationName(application.get()), "ApplicationName") ||
        Failed(stavrel->put_KeyName(keyName.get()), "KeyName") || Failed(stavrel->CreateKey(&created), "CreateKey"))
        return 1;
    // Writes before CreateKey would store nothing, without an error: check the key first.
    if (created != VARIANT_TRUE) {
        std::printf("failed: CreateKey gave False\n");
        return 1;
    }
    Bstr stored;
    if (Failed(stavrel->put_Value(text.get()), "put Value") || Failed(stavrel->get_Value(stored.out()), "get Value"))
        return 1;
    // A read of a missing value gives a null BSTR, which stands for the empty text.
    const wchar_t* readBack = stored.get() ? stored.get() : L"";
    if (std::wcscmp(readBack, text.get()) != 0) {
        std::printf("failed: read back \"%ls\"\n", readBack);
        return 1;
    }
    // The DLL that the COM run time loaded for this program's bitness.
    wchar_t path[MAX_PATH] = L"(no module named Corvane.dll)";
    if (HMODULE module = ::GetModuleHandleW(L"Corvane.dll")) ::GetModuleFileNameW(module, path, MAX_PATH);
    std::printf("loaded: %ls\n", path);
    std::printf("stored: %ls\n", readBack);
    std::printf("sdk sample ok %s\n", is64 ? "x64" : "x86");
    return 0;
}

// Where the class cannot be found or created, corvane-check says why.
constexpr char kAsk[] = "bin\\x64\\corvane-check.exe and bin\\x86\\corvane-check.exe tell why and what fixes it";

int Run() {
    CLSID clsid;
    // The ProgIDs are shared by both bitnesses: without them Corvane is not registered at all.
    if (Failed(::CLSIDFromProgID(L"Ombrith.Stavrel", &clsid), "Ombrith.Stavrel is not registered")) {
        std::printf("%s\n", kAsk);
        return 1;
    }
    if (!IsEqualCLSID(clsid, CLSID_Stavrel)) {
        std::printf("failed: Ombrith.Stavrel names another class\n%s\n", kAsk);
        return 1;
    }
    IStavrel* stavrel = nullptr;
    const HRESULT created = ::CoCreateInstance(CLSID_Stavrel, nullptr, CLSCTX_INPROC_SERVER, IID_IStavrel,
                                               reinterpret_cast<void**>(&stavrel));
    if (created == REGDB_E_CLASSNOTREG) {
        std::printf("failed: Corvane is not registered for this program's bitness (%s, 0x%08lx)\n%s\n",
                    sizeof(void*) == 8 ? "x64" : "x86", static_cast<unsigned long>(created), kAsk);
        return 1;
    }
    if (Failed(created, "CoCreateInstance")) {
        std::printf("%s\n", kAsk);
        return 1;
    }
    const int code = Use(stavrel);
    stavrel->Release();
    return code;
}

}  // namespace

int main() {
    if (Failed(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx")) return 1;
    const int code = Run();
    ::CoUninitialize();
    return code;
}
