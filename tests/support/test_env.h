// Helpers shared by the tests: the built DLL's path, raw registry access, and per-test
// application keys under HKCU\Software\Ombrith that are removed afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "support/paths.h"
#include "support/registry_dump.h"
#include "support/text.h"

namespace corvane::test {

// "CorvaneTest.<suite>.<test>" for the running test, with no backslash or slash in it.
std::wstring TestKeyName();

// An application name unique to the running test, and a guard that deletes its key tree
// (HKCU\Software\Ombrith\<name>) when the test starts and when it ends.
class ScopedAppKey {
public:
    explicit ScopedAppKey(const std::wstring& suffix = L"");
    ~ScopedAppKey();
    ScopedAppKey(const ScopedAppKey&) = delete;
    ScopedAppKey& operator=(const ScopedAppKey&) = delete;

    const std::wstring& name() const { return name_; }
    std::wstring path() const { return L"Software\\Ombrith\\" + name_; }

private:
    std::wstring name_;
};

// Creates the key and writes raw bytes with a type; returns the Win32 status.
LSTATUS WriteRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const std::vector<BYTE>& data);
struct RawValue {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
RawValue ReadRaw(HKEY root, const std::wstring& path, const wchar_t* name);
void DeleteTree(HKEY root, const std::wstring& path);

}  // namespace corvane::test
