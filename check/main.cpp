// corvane-check: tells why a script cannot create Ombrith.Stavrel, and what fixes it.
//   corvane-check          a short report
//   corvane-check --json   the same as JSON
// Exit codes: 0 when every host bitness that runs here creates the object and calls it by name;
// 1 for a usage error; otherwise the code of the first problem (check/diagnosis.h).
#include <windows.h>

#include <cwchar>
#include <string>

#include "check/diagnosis.h"
#include "check/gather.h"
#include "check/report.h"

namespace {

constexpr wchar_t kUsage[] =
    L"usage: corvane-check [--json]\n"
    L"Checks whether 32-bit and 64-bit hosts can create Ombrith.Stavrel and call it by name,\n"
    L"and says what fixes each problem found. Needs no administrator rights and changes nothing\n"
    L"but a key of its own, HKEY_CURRENT_USER\\Software\\Ombrith\\Corvane Check {new GUID}, which it removes.\n"
    L"Exit codes: 0 working, 1 usage, 2 nothing registered, 3 not registered for a bitness,\n"
    L"4 DLL missing, 5 DLL of the wrong architecture, 6 registered for the current user only,\n"
    L"7 ProgID, 8 type library (late binding), 9 a live try failed, 10 the current user's\n"
    L"registration names a DLL that is gone, 11 the DLL registered without its folder.\n";

// From here on libraries are loaded from the system folder only, never from this program's
// folder or the current one, where anyone who can write there may have put a DLL of a system
// library's name. SetDefaultDllDirectories is missing from Vista and 7 without their update
// (KB2533623): looked up, and where missing, the current folder is at least taken out of the
// search. The program imports known DLLs only, which the loader takes from the system folder.
void LoadLibrariesFromSystemOnly() {
    constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const auto set = reinterpret_cast<SetDirectories>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (!set || !set(kSearchSystem32)) ::SetDllDirectoryW(L"");
}

// A console gets the text as it is; a file or a pipe gets UTF-8.
void Write(HANDLE out, const std::wstring& text) {
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(out, &mode)) {
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string bytes(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    LoadLibrariesFromSystemOnly();
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--json") {
            json = true;
        } else {
            Write(::GetStdHandle(arg == L"--help" || arg == L"/?" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), kUsage);
            return arg == L"--help" || arg == L"/?" ? 0 : 1;
        }
    }
    using namespace corvane::check;
    const Facts facts = GatherFacts();
    const Diagnosis diagnosis = Diagnose(facts);
    Write(::GetStdHandle(STD_OUTPUT_HANDLE), json ? JsonReport(facts, diagnosis) : TextReport(facts, diagnosis));
    return diagnosis.exitCode;
}
