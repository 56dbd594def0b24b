// A test program for the test launcher (wine-run --gtest): CORVANE_PROBE says how it ends. Each
// start adds a line to launcher_probe.starts in the current directory, so the test can count them.
//   pass           passes and exits normally
//   fail           fails its test
//   fault-at-exit  passes, then faults while the process exits
//   fault-in-test  faults inside the test, before any summary
//   exit-0-early   ends the process with exit code 0 inside the test, before any summary
//   exit-5         passes, then exits with code 5 without a fault
//   killed-once    passes, then ends with status 139, as Wine's loader killed by SIGSEGV at exit
//                  does; the first time only (the starts file tells)
//   killed-always  the same, every time
//   killed-failing fails its test, then ends with status 139
// Every run also prints the image name of the process that started it ("parent: NAME", or
// "parent: none" when that is no Windows process).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Mode() {
    const char* mode = std::getenv("CORVANE_PROBE");
    return mode ? mode : "pass";
}
bool ModeIs(const char* mode) { return std::strcmp(Mode(), mode) == 0; }

void Fault() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Runs after the results are printed.
int Starts() {
    int starts = 0;
    if (FILE* file = std::fopen("launcher_probe.starts", "r")) {
        for (int c; (c = std::fgetc(file)) != EOF;) starts += c == '\n';
        std::fclose(file);
    }
    return starts;
}

void AtExit() {
    if (ModeIs("exit-5")) ::ExitProcess(5);
    if (ModeIs("killed-always") || ModeIs("killed-failing") || (ModeIs("killed-once") && Starts() == 1))
        ::ExitProcess(139);
    if (ModeIs("fault-at-exit")) Fault();
}

void CountStart() {
    if (FILE* starts = std::fopen("launcher_probe.starts", "a")) {
        std::fputs("started\n", starts);
        std::fclose(starts);
    }
}

// Prints the image name of the process that started this one.
void PrintParent() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    DWORD parent = 0;
    char name[MAX_PATH] = "none";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == ::GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32First(snapshot, &entry); more && parent; more = ::Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == parent)
            ::WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, name, MAX_PATH, nullptr, nullptr);
    ::CloseHandle(snapshot);
    std::printf("parent: %s\n", name);
}

TEST(LauncherProbe, EndsAsAsked) {
    CountStart();
    PrintParent();
    std::atexit(AtExit);
    if (ModeIs("fault-in-test")) Fault();
    if (ModeIs("exit-0-early")) {
        std::fflush(stdout);
        ::ExitProcess(0);
    }
    EXPECT_FALSE(ModeIs("fail") || ModeIs("killed-failing"));
}

}  // namespace
