// Where the built programs and the DLL are: side by side in the build's bin directory.
#pragma once

#include <windows.h>

#include <iterator>
#include <string>

namespace corvane::test {

// The directory of the running program, ending in a backslash; the DLL is built there.
inline std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    const std::wstring file(path, n);
    return file.substr(0, file.find_last_of(L"\\/") + 1);
}

inline std::wstring CorvaneDllPath() { return ProgramDirectory() + L"Corvane.dll"; }

}  // namespace corvane::test
