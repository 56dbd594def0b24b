// Running real Windows programs from the end-to-end tests: regsvr32, cscript and the test
// client, with their output captured, optionally on a desktop whose message boxes the test sees.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

struct ProgramResult {
    bool finished = false;  // false: did not start, or was stopped at the time limit
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error together; why it did not start
    // The "name=value" lines of the output, and whether its last line was "done".
    std::map<std::string, std::string> Values() const;
    bool Done() const;
};

// Runs a command line to its end (at most `timeoutMs`), on `desktop` when one is named.
ProgramResult RunProgram(const std::wstring& commandLine, const wchar_t* desktop = nullptr, DWORD timeoutMs = 120000);

// A program of the system directory, of this process's bitness: a 32-bit test reaches the
// 32-bit regsvr32 and cscript, a 64-bit test the 64-bit ones.
std::wstring SystemProgram(const wchar_t* name);

// A desktop of its own whose windows exist without a display: Wine's desktop manager started
// on it with the null graphics driver. A message box there blocks until it is answered, as it
// does for a user, while the rest of the prefix keeps its own driver.
class BoxDesktop {
public:
    BoxDesktop();
    ~BoxDesktop();
    BoxDesktop(const BoxDesktop&) = delete;
    BoxDesktop& operator=(const BoxDesktop&) = delete;
    const wchar_t* name() const { return name_.c_str(); }
    explicit operator bool() const { return manager_.hProcess != nullptr; }

private:
    std::wstring name_;
    PROCESS_INFORMATION manager_ = {};
};

// Watches a desktop for message boxes, records each one's caption and text and presses OK.
class BoxAnswerer {
public:
    struct Box {
        std::wstring caption, text;
    };
    explicit BoxAnswerer(const BoxDesktop& desktop);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<Box> boxes();

private:
    void Watch(std::wstring desktop);
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::thread thread_;
};

}  // namespace corvane::test
