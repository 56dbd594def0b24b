#include "programs.h"

#include <set>

namespace corvane::test {
namespace {

// A handle that children inherit, closed when it goes out of scope.
struct InheritedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    InheritedHandle() = default;
    InheritedHandle(const wchar_t* path, DWORD access, DWORD creation, DWORD flags) {
        Open(path, access, creation, flags);
    }
    void Open(const wchar_t* path, DWORD access, DWORD creation, DWORD flags) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        handle = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, creation,
                               flags, nullptr);
    }
    ~InheritedHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
};

// A capture file of this process's own, opened for the child to inherit and deleted when closed.
// Its name carries the process id and a count and is created new, so parallel test programs
// never share one, and no name is handed out that could not be created.
void OpenOutputFile(InheritedHandle& file) {
    static std::atomic<unsigned> count{0};
    wchar_t directory[MAX_PATH];
    if (!::GetTempPathW(MAX_PATH, directory)) return;
    for (int attempt = 0; attempt < 16 && file.handle == INVALID_HANDLE_VALUE; ++attempt) {
        const std::wstring name = std::wstring(directory) + L"corvane-out-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(count++) + L".txt";
        file.Open(name.c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    }
}

// Why a program could not be run, in place of its output.
std::string Failure(const char* step) {
    const DWORD error = ::GetLastError();
    return "RunProgram: " + std::string(step) + " failed with error " + std::to_string(error);
}

std::string ReadAll(HANDLE file) {
    std::string text;
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) text.append(buffer, read);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::map<std::string, std::string> ProgramResult::Values() const {
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(output)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

bool ProgramResult::Done() const {
    std::vector<std::string> lines = Lines(output);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return !lines.empty() && lines.back() == "done";
}

ProgramResult RunProgram(const std::wstring& commandLine, const wchar_t* desktop, DWORD timeoutMs) {
    ProgramResult result;
    InheritedHandle output;
    OpenOutputFile(output);
    if (output.handle == INVALID_HANDLE_VALUE) {
        result.output = Failure("creating the output file");
        return result;
    }
    InheritedHandle input(L"NUL", GENERIC_READ, OPEN_EXISTING, 0);
    if (input.handle == INVALID_HANDLE_VALUE) {
        result.output = Failure("opening NUL");
        return result;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = output.handle;
    startup.hStdError = output.handle;
    startup.lpDesktop = const_cast<wchar_t*>(desktop);
    std::wstring command = commandLine;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        result.output = Failure("CreateProcessW");
        return result;
    }
    ::CloseHandle(process.hThread);
    result.finished = ::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!result.finished) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, 10000);
    }
    ::GetExitCodeProcess(process.hProcess, &result.exitCode);
    ::CloseHandle(process.hProcess);
    result.output = ReadAll(output.handle);
    return result;
}

std::wstring SystemProgram(const wchar_t* name) {
    wchar_t directory[MAX_PATH];
    ::GetSystemDirectoryW(directory, MAX_PATH);
    return std::wstring(directory) + L"\\" + name;
}

BoxDesktop::BoxDesktop() : name_(L"corvane-boxes-" + std::to_wstring(::GetCurrentProcessId())) {
    InheritedHandle none(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = none.handle;
    // explorer /desktop=name,size,driver: the desktop manager of a new desktop with that driver.
    std::wstring command = L"\"" + SystemProgram(L"explorer.exe") + L"\" /desktop=" + name_ + L",640x480,null";
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &manager_)) {
        manager_ = {};
        return;
    }
    ::CloseHandle(manager_.hThread);
    manager_.hThread = nullptr;
    // Idle means the desktop window exists, so programs started on it find its driver.
    ::WaitForInputIdle(manager_.hProcess, 30000);
}

BoxDesktop::~BoxDesktop() {
    if (!manager_.hProcess) return;
    ::TerminateProcess(manager_.hProcess, 0);
    ::WaitForSingleObject(manager_.hProcess, 10000);
    ::CloseHandle(manager_.hProcess);
}

BoxAnswerer::BoxAnswerer(const BoxDesktop& desktop) : thread_(&BoxAnswerer::Watch, this, desktop.name()) {}

BoxAnswerer::~BoxAnswerer() {
    stop_ = true;
    thread_.join();
}

std::vector<BoxAnswerer::Box> BoxAnswerer::boxes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return boxes_;
}

// Runs on a thread of its own, which moves to the watched desktop before it owns any window.
void BoxAnswerer::Watch(std::wstring desktop) {
    HDESK handle = ::OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
    if (!handle || !::SetThreadDesktop(handle)) return;
    std::set<HWND> answered;
    while (!stop_) {
        HWND box = nullptr;
        while ((box = ::FindWindowExW(nullptr, box, L"#32770", nullptr))) {
            // A box is shown once its caption and text are in place; until then it is left alone.
            if (answered.count(box) || !::IsWindowVisible(box) || !::GetDlgItem(box, 0xFFFF)) continue;
            answered.insert(box);
            wchar_t caption[256] = {}, text[256] = {};
            ::GetWindowTextW(box, caption, 256);
            ::GetDlgItemTextW(box, 0xFFFF, text, 256);  // the static control of a message box
            {
                std::lock_guard<std::mutex> guard(mutex_);
                boxes_.push_back({caption, text});
            }
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        ::Sleep(20);
    }
    ::CloseDesktop(handle);
}

}  // namespace corvane::test
