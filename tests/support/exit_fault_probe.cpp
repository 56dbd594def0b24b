// A test program for the test launcher (wine-run --gtest): CORVANE_PROBE says how it ends.
//   pass          passes and exits normally
//   fail          fails its test, then faults while the process exits
//   fault-once    passes, then faults while the process exits, the first time only (a marker
//                 file in the current directory remembers that it has faulted)
//   fault-always  passes, then faults while the process exits, every time
//   fault-in-test faults inside the test, before any summary
//   exit-5        passes, then exits with code 5 without a fault
#include <windows.h>

#include <gtest/gtest.h>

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

// Runs after the results are printed, as Wine's fault at process exit does.
void AtExit() {
    if (ModeIs("exit-5")) ::ExitProcess(5);
    if (ModeIs("fail") || ModeIs("fault-always")) Fault();
    if (ModeIs("fault-once")) {
        if (::GetFileAttributesW(L"exit_fault_probe.marker") != INVALID_FILE_ATTRIBUTES) return;
        HANDLE marker = ::CreateFileW(L"exit_fault_probe.marker", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
        Fault();
    }
}

TEST(ExitFaultProbe, EndsAsAsked) {
    std::atexit(AtExit);
    if (ModeIs("fault-in-test")) Fault();
    EXPECT_FALSE(ModeIs("fail"));
}

}  // namespace
