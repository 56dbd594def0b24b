// corvane-check's binding of the COM run time (ole32, oleaut32), in place of the import table.
// The program runs from wherever its user put it, a downloads folder say, where others may
// write. Its import table names known DLLs only, which the loader takes from the system folder;
// the COM run time and the libraries that it needs in turn (Wine's builds of it import some that
// are no known DLLs, VERSION.dll among them) are loaded at the first call, by their full path in
// the system folder, after main has limited later loads to that folder. Each function the
// program calls has its import slot here: a stub that loads the library, looks the function up,
// puts it in the slot and calls it. A function missing here is imported as usual, and
// tests/e2e/planted_dll_test.sh then finds the library it brings.
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <cwchar>

namespace {

HMODULE g_ole32 = nullptr;
HMODULE g_oleaut32 = nullptr;

// Without the library the program cannot run at all: it says so and ends.
[[noreturn]] void CannotLoad(const char* name) {
    char text[128] = "corvane-check: cannot load the COM run time from the system folder: ";
    const size_t used = std::strlen(text);
    for (size_t i = 0; name[i] && used + i + 2 < sizeof text; ++i) text[used + i] = name[i];
    std::strcat(text, "\n");
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    ::ExitProcess(1);
}

void* Resolve(HMODULE& module, const wchar_t* library, const char* name) {
    if (!module) {
        wchar_t path[MAX_PATH];
        const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
        if (n > 0 && n + 1 + std::wcslen(library) < MAX_PATH) {
            path[n] = L'\\';
            std::wcscpy(path + n + 1, library);
            // Its own imports come from its folder, the system folder, also where
            // SetDefaultDllDirectories is missing.
            module = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    void* function = module ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
    if (!function) CannotLoad(name);
    return function;
}

}  // namespace

// The import slot's linker name: __imp_Name on x64, __imp__Name@bytes (stdcall) on x86.
#ifdef _WIN64
#define CORVANE_SLOT(name, bytes) "__imp_" #name
#else
#define CORVANE_SLOT(name, bytes) "__imp__" #name "@" #bytes
#endif

#define CORVANE_BIND(module, library, ret, name, bytes, params, args)           \
    extern "C" ret WINAPI corvane_bind_##name params;                           \
    extern "C" void* corvane_slot_##name __asm__(CORVANE_SLOT(name, bytes));    \
    void* corvane_slot_##name = reinterpret_cast<void*>(&corvane_bind_##name);  \
    extern "C" ret WINAPI corvane_bind_##name params {                          \
        corvane_slot_##name = Resolve(module, library, #name);                  \
        return reinterpret_cast<ret(WINAPI*) params>(corvane_slot_##name) args; \
    }

CORVANE_BIND(g_ole32, L"ole32.dll", HRESULT, CLSIDFromProgID, 8, (LPCOLESTR progId, LPCLSID clsid), (progId, clsid))
CORVANE_BIND(g_ole32, L"ole32.dll", HRESULT, CoCreateGuid, 4, (GUID * guid), (guid))
CORVANE_BIND(g_ole32, L"ole32.dll", HRESULT, CoCreateInstance, 20,
             (REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object),
             (clsid, outer, context, iid, object))
CORVANE_BIND(g_ole32, L"ole32.dll", HRESULT, CoInitializeEx, 8, (LPVOID reserved, DWORD flags), (reserved, flags))
CORVANE_BIND(g_ole32, L"ole32.dll", void, CoUninitialize, 0, (), ())
CORVANE_BIND(g_ole32, L"ole32.dll", int, StringFromGUID2, 12, (REFGUID guid, LPOLESTR text, int size),
             (guid, text, size))
CORVANE_BIND(g_oleaut32, L"oleaut32.dll", BSTR, SysAllocStringLen, 8, (const OLECHAR* text, UINT length),
             (text, length))
CORVANE_BIND(g_oleaut32, L"oleaut32.dll", void, SysFreeString, 4, (BSTR text), (text))
CORVANE_BIND(g_oleaut32, L"oleaut32.dll", HRESULT, VariantClear, 4, (VARIANTARG * value), (value))
CORVANE_BIND(g_oleaut32, L"oleaut32.dll", void, VariantInit, 4, (VARIANTARG * value), (value))
