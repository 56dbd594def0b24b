// The stack protector as the binaries carry it (common/stack_guard.cpp), seen from a program:
//   stack_guard_probe guard     prints the guard value this process was given
//   stack_guard_probe overrun   writes past a local buffer; prints "returned" if it ever returns
//   stack_guard_probe           runs itself for each and prints "guard X", "guard Y" and
//                               "overrun ended with 0xCODE"
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

extern "C" uintptr_t __stack_chk_guard;

namespace {

// The loop runs past the 16 bytes, over the guard and the saved registers above it.
__attribute__((noinline)) void overrun(volatile size_t count) {
    char buffer[16];
    char* volatile target = buffer;
    for (size_t i = 0; i < count; ++i) target[i] = 'x';
    std::printf("%c\n", buffer[0]);
}

// Runs this program with one argument; its output goes to ours.
DWORD run_self(const wchar_t* argument) {
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 0xFFFFFFFF;
    std::wstring command = L"\"" + std::wstring(path) + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"guard") == 0) {
        std::printf("guard %llx\n", static_cast<unsigned long long>(__stack_chk_guard));
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"overrun") == 0) {
        overrun(64);
        std::printf("returned\n");
        return 0;
    }
    std::fflush(stdout);
    run_self(L"guard");
    run_self(L"guard");
    DWORD code = run_self(L"overrun");
    std::printf("overrun ended with 0x%08lX\n", static_cast<unsigned long>(code));
    return 0;
}
