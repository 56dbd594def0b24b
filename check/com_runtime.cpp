// corvane-check's loading of the COM run time (ole32, oleaut32), which the linker delay-loads
// (--delayload, check/CMakeLists.txt). The program runs from wherever its user put it, a
// downloads folder say, where others may write. Its import table names known DLLs only, which
// the loader takes from the system folder; the COM run time and the libraries that it needs in
// turn (Wine's builds of it import some that are no known DLLs, VERSION.dll among them) are
// loaded at the first call into them, after main has limited later loads to the system folder.
// The delay-load helper asks the hook below for each library before it loads one itself: the
// hook loads it by its full path in the system folder, which also keeps its own imports there
// where SetDefaultDllDirectories is missing. A library or function that cannot be had ends the
// program with a message. tests/e2e/planted_dll_test.sh plants the libraries beside it.
#include <windows.h>
#include <delayimp.h>

#include <cstring>

namespace {

[[noreturn]] void CannotLoad(const char* name) {
    char text[128] = "corvane-check: cannot load the COM run time from the system folder: ";
    const size_t used = std::strlen(text);
    for (size_t i = 0; name[i] && used + i + 2 < sizeof text; ++i) text[used + i] = name[i];
    std::strcat(text, "\n");
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    ::ExitProcess(1);
}

HMODULE LoadFromSystemFolder(const char* library) {
    wchar_t path[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    const size_t length = std::strlen(library);
    if (n == 0 || n + 1 + length >= MAX_PATH) return nullptr;
    path[n] = L'\\';
    for (size_t i = 0; i <= length; ++i) path[n + 1 + i] = static_cast<unsigned char>(library[i]);
    // Its own imports come from its folder, the system folder, also where
    // SetDefaultDllDirectories is missing.
    return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FARPROC WINAPI BeforeLoading(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) return nullptr;
    HMODULE module = LoadFromSystemFolder(info->szDll);
    if (!module) CannotLoad(info->szDll);
    return reinterpret_cast<FARPROC>(module);
}

FARPROC WINAPI OnFailure(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliFailGetProc && info->dlp.fImportByName) CannotLoad(info->dlp.szProcName);
    CannotLoad(info->szDll);
}

}  // namespace

// The delay-load helper's hooks (libmingwex's own are empty).
PfnDliHook __pfnDliNotifyHook2 = BeforeLoading;
PfnDliHook __pfnDliFailureHook2 = OnFailure;
