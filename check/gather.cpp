#include "check/gather.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "check/file_facts.h"
#include "check/identifiers.h"
#include "check/live_tries.h"
#include "check/registry_facts.h"
#include "common/handles.h"

namespace corvane::check {

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes";

bool Windows64() {
    if (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// The processor Windows runs on, whatever the check's own build: an x64 check runs emulated on
// Windows on Arm. IsWow64Process2 is looked up, since Windows before 10 version 1709 lacks it.
bool WindowsOnArm() {
#if defined(__aarch64__)
    return true;
#else
    using Query = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT process = 0, native = 0;
    return query && query(::GetCurrentProcess(), &process, &native) && native == IMAGE_FILE_MACHINE_ARM64;
#endif
}

std::wstring WineVersion() {
    using Version = const char*(__cdecl*)();
    auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    if (!version) return {};
    const std::string text = version();
    return std::wstring(text.begin(), text.end());
}

bool Elevated() {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    UniqueHandle token(opened);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated;
}

std::wstring WindowsDirectory() {
    wchar_t path[MAX_PATH];
    const UINT n = ::GetSystemWindowsDirectoryW(path, static_cast<UINT>(std::size(path)));
    return n > 0 && n < std::size(path) ? std::wstring(path, n) : std::wstring(L"C:\\Windows");
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2];
    const DWORD n = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return n > 0 && n < std::size(value) ? std::wstring(value, n) : std::wstring();
}

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    const std::wstring file(path, n);
    return file.substr(0, file.find_last_of(L"\\/"));
}

// A registry view, files read as its hosts see them.
ViewFacts ReadView(int bitness, bool windows64) {
    const REGSAM view = windows64 ? (bitness == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY) : 0;
    // The shared keys are read where both views find them, the 64-bit view's storage: under
    // Wine a 64-bit process asking for the 32-bit view of them finds nothing.
    const REGSAM shared = windows64 ? KEY_WOW64_64KEY : 0;
    const bool native = bitness == 64;
    ViewFacts facts;
    facts.bitness = bitness;
    for (auto [root, hive] :
         {std::pair{HKEY_LOCAL_MACHINE, &facts.machine}, std::pair{HKEY_CURRENT_USER, &facts.user}}) {
        *hive = ReadHive(root, kClasses, view, shared, bitness);
        hive->cls.file = ReadFileFacts(hive->cls.file.path, native);
        hive->typeLib.file = ReadFileFacts(hive->typeLib.file.path, native);
    }
    return facts;
}

// Where Corvane's DLLs are usually put: beside this program (as the packages install it), the
// packages' folders, and the SDK's bin\x86, bin\x64 and bin\arm64.
void FindCandidates(Facts& facts) {
    const std::wstring here = ProgramDirectory();
    const std::wstring sdkBin = here.substr(0, here.find_last_of(L"\\/"));
    const std::wstring installed = L"\\Ombrith\\Corvane\\Corvane.dll";
    std::pair<std::wstring, bool> places[] = {
        {here + L"\\Corvane.dll", facts.ownBitness == 64},
        {Environment(facts.windows64 ? L"ProgramW6432" : L"ProgramFiles") + installed, facts.windows64},
        {Environment(L"ProgramFiles(x86)") + installed, false},
        {sdkBin + L"\\x64\\Corvane.dll", true},
        {sdkBin + L"\\arm64\\Corvane.dll", true},
        {sdkBin + L"\\x86\\Corvane.dll", false},
    };
    for (const auto& [path, native] : places) {
        if (path.front() == L'\\') continue;  // the environment variable is not set
        bool seen = false;
        for (const FileFacts& known : facts.candidates) seen = seen || SameText(known.path, path);
        if (seen) continue;
        FileFacts file = ReadFileFacts(path, native);
        if (file.present) facts.candidates.push_back(std::move(file));
    }
}

}  // namespace

Facts GatherFacts() {
    Facts facts;
    facts.checkVersion = CORVANE_CHECK_VERSION;
    facts.ownBitness = sizeof(void*) == 8 ? 64 : 32;
    facts.windows64 = Windows64();
    facts.windowsOnArm = WindowsOnArm();
    facts.wineVersion = WineVersion();
    facts.elevated = Elevated();
    facts.windowsDir = WindowsDirectory();
    facts.views.push_back(ReadView(32, facts.windows64));
    if (facts.windows64) facts.views.push_back(ReadView(64, facts.windows64));
    FindCandidates(facts);
    facts.live = RunLiveTries();
    return facts;
}

}  // namespace corvane::check
