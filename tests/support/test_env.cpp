/*
 * Builds a registry key name from the running gtest test, clears that key's tree when a guard is
 * made and destroyed, and reads or writes raw values, handing back Win32 statuses instead of
 * asserting.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace corvane::test {

std::wstring TestKeyName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = L"CorvaneTest";
    if (info) name += L"." + ToWide(info->test_suite_name()) + L"." + ToWide(info->name());
    // Parameterized tests have slashes in their names, and a backslash would nest keys: suite
    // "P/Suite" with test "Case/0" gives "CorvaneTest.P_Suite.Case_0".
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\\') c = L'_';
    return name;
}

ScopedAppKey::ScopedAppKey(const std::wstring& suffix) : name_(TestKeyName() + suffix) {
    // Removes what a run that died before its destructor left behind.
    DeleteTree(HKEY_CURRENT_USER, path());
}

ScopedAppKey::~ScopedAppKey() { DeleteTree(HKEY_CURRENT_USER, path()); }

LSTATUS WriteRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    UniqueHkey key;
    LSTATUS status = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return ::RegSetValueExW(key.get(), name, 0, type, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size()));
}

RawValue ReadRaw(HKEY root, const std::wstring& path, const wchar_t* name) {
    RawValue v;
    UniqueHkey key;
    v.status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.put());
    if (v.status != ERROR_SUCCESS) return v;
    DWORD size = 0;
    // With a null buffer this call yields only the type and the byte count for the resize.
    v.status = ::RegQueryValueExW(key.get(), name, nullptr, &v.type, nullptr, &size);
    if (v.status != ERROR_SUCCESS) return v;
    v.data.resize(size);
    v.status = ::RegQueryValueExW(key.get(), name, nullptr, &v.type, v.data.data(), &size);
    // The second call rewrites size, so this drops bytes it did not fill if the value shrank in
    // between.
    v.data.resize(size);
    return v;
}

// The status is dropped because a missing tree is normal here, as on a test's first run.
void DeleteTree(HKEY root, const std::wstring& path) { ::RegDeleteTreeW(root, path.c_str()); }

}  // namespace corvane::test
