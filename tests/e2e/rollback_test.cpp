// End to end, in this architecture: a registration that fails part way, run by the real
// regsvr32, undoes what it wrote and nothing else. The shipped DLL meets a ProgID key of the
// user's that takes no subkey (a volatile one); copies of the DLL whose registration script is
// replaced fail on keys and values the user already had.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "programs.h"
#include "support/constants.h"
#include "support/test_env.h"
#include "user_entries.h"

namespace corvane::test {
namespace {

std::wstring Regsvr32(const wchar_t* options, const std::wstring& dll) {
    return L"\"" + SystemProgram(L"regsvr32.exe") + L"\" " + options + L" \"" + dll + L"\"";
}

// A key of the user's own: a volatile key takes no subkey that is not volatile, so the register
// pass fails at the first subkey it creates there.
TEST(RollbackTest, Regsvr32LeavesTheUsersVolatileProgIdKeyAsItWas) {
    RemoveUserServerEntries();
    const std::wstring progId = std::wstring(L"Software\\Classes\\") + kIndependentProgId;
    {
        // The user's classes key first, so that it is not created volatile with the ProgID key.
        UniqueHkey classes, key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, classes.put(), nullptr),
                  ERROR_SUCCESS);
        DWORD disposition = 0;
        ASSERT_EQ(::RegCreateKeyExW(classes.get(), kIndependentProgId, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                    nullptr, key.put(), &disposition),
                  ERROR_SUCCESS);
        ASSERT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << "the ProgID key must be new to be volatile";
    }
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, progId, L"UserNote", REG_SZ, Utf16Bytes(L"mine")), ERROR_SUCCESS);
    const Tree before = ReadTree(HKEY_CURRENT_USER, L"Software\\Classes");

    const ProgramResult run = RunProgram(Regsvr32(L"/s /n /i:user", CorvaneDllPath()));
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(5u, run.exitCode) << run.output;
    const Tree after = ReadTree(HKEY_CURRENT_USER, L"Software\\Classes");
    EXPECT_EQ(before, after) << Difference(before, after);

    DeleteTree(HKEY_CURRENT_USER, progId);
    RemoveUserServerEntries();
}

// A copy of the built DLL with its registration script (REGISTRY 101) replaced.
class PatchedDll {
public:
    explicit PatchedDll(const std::string& script) : path_(ProgramDirectory() + TestKeyName() + L".dll") {
        if (!::CopyFileW(CorvaneDllPath().c_str(), path_.c_str(), FALSE)) return;
        HANDLE update = ::BeginUpdateResourceW(path_.c_str(), FALSE);
        if (!update) return;
        const BOOL replaced = ::UpdateResourceW(update, L"REGISTRY", MAKEINTRESOURCEW(101), kEnglishUk,
                                                const_cast<char*>(script.data()), static_cast<DWORD>(script.size()));
        ok_ = ::EndUpdateResourceW(update, !replaced) && replaced;
    }
    ~PatchedDll() { ::DeleteFileW(path_.c_str()); }
    PatchedDll(const PatchedDll&) = delete;
    PatchedDll& operator=(const PatchedDll&) = delete;
    bool ok() const { return ok_; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    bool ok_ = false;
};

// Each script fails after it opened keys the user had, or after Delete entries that spare their
// protected names: the user's keys keep everything they held.
TEST(RollbackTest, Regsvr32OfAFailingScriptLeavesTheUsersKeysAsTheyWere) {
    ScopedAppKey app;
    const std::string path = Narrow(app.path());
    const std::pair<const char*, std::string> cases[] = {
        {"a key the pass only opened", "Existing = s 'new'\r\nBad = d 'notanumber'"},
        {"Delete entries spared for their protected names",
         "Delete TypeLib\r\nDelete CLSID { '{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}' }\r\nBad = b '123'"},
    };
    for (const auto& [what, body] : cases) {
        DeleteTree(HKEY_CURRENT_USER, app.path());
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path() + L"\\Existing", nullptr, REG_SZ, Utf16Bytes(L"old")),
                  ERROR_SUCCESS);
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path() + L"\\Existing", L"user", REG_SZ, Utf16Bytes(L"data")),
                  ERROR_SUCCESS);
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path() + L"\\TypeLib", nullptr, REG_SZ, Utf16Bytes(L"libraries")),
                  ERROR_SUCCESS);
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path() + L"\\TypeLib", L"Count", REG_DWORD, {2, 0, 0, 0}),
                  ERROR_SUCCESS);
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path() + L"\\CLSID\\{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}", nullptr,
                           REG_SZ, Utf16Bytes(L"User class")),
                  ERROR_SUCCESS);
        const Tree before = ReadTree(HKEY_CURRENT_USER, app.path());
        // Rooted at the test's own key, with NoRemove above it, as an application's script is.
        const std::string text = "HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove Ombrith\r\n\t\t{\r\n"
                                 "\t\t\tNoRemove '" +
                                 path.substr(path.find_last_of('\\') + 1) + "'\r\n\t\t\t{\r\n" + body +
                                 "\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
        const PatchedDll dll(text);
        ASSERT_TRUE(dll.ok()) << what;
        const ProgramResult run = RunProgram(Regsvr32(L"/s", dll.path()));
        ASSERT_TRUE(run.finished) << what << ": " << run.output;
        EXPECT_NE(0u, run.exitCode) << what << ": " << run.output;
        const Tree after = ReadTree(HKEY_CURRENT_USER, app.path());
        EXPECT_EQ(before, after) << what << ":\n" << Difference(before, after);
    }
}

}  // namespace
}  // namespace corvane::test
