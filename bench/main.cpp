#include <cstring>
#include <cwchar>

#include "bench/bench.h"

namespace corvane::bench {

std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

std::vector<ChildCase>& ChildCases() {
    static std::vector<ChildCase> cases;
    return cases;
}

DWORD RunChild(const char* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return ~0u;
    wchar_t command[2 * MAX_PATH];
    std::swprintf(command, 2 * MAX_PATH, L"\"%ls\" --child %hs", self, name);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(self, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return ~0u;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace corvane::bench

// corvane_bench [NAME...]: runs the named cases, or all of them.
// corvane_bench --child NAME: runs one child measurement and exits with its result.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        for (const auto& c : corvane::bench::ChildCases())
            if (std::strcmp(argv[2], c.name) == 0) return static_cast<int>(c.run());
        return -1;
    }
#if defined(__aarch64__)
    std::printf("corvane_bench (arm64)\n");
#else
    std::printf("corvane_bench (%s)\n", sizeof(void*) == 8 ? "x64" : "x86");
#endif
    for (const auto& c : corvane::bench::Cases()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
        if (!wanted) continue;
        std::printf("\n== %s\n", c.name);
        c.run();
        std::fflush(stdout);
    }
    return 0;
}
