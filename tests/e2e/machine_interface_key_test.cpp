// End to end, in this architecture: the machine's interface key of the other registry view holds
// someone else's data, which a per-user registration and its removal leave exactly as they found
// it, through the real regsvr32 and through DllInstall. Wine 8's RegisterTypeLib writes that key
// during the per-user registration and its UnRegisterTypeLib deletes from it during the removal;
// Wine 10 does neither, and the key must come through unchanged all the same.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "programs.h"
#include "support/constants.h"
#include "support/server_module.h"
#include "support/test_env.h"
#include "user_entries.h"

namespace corvane::test {
namespace {

const std::wstring kInterfaceKey = std::wstring(L"Software\\Classes\\Interface\\") + kIidText;
constexpr wchar_t kReadOnly[] = L"ZZReadOnly";
constexpr wchar_t kVolatile[] = L"Volatile";
constexpr wchar_t kClassString[] = L"SomeoneElsesClass";
constexpr int kDepth = 50;

// The other view: the 32-bit one seen from the x64 DLL, the 64-bit one from the x86 DLL under
// WOW64; 0 without one.
REGSAM OtherView() {
#ifdef _WIN64
    return KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#endif
}

// Wine 8 gives every key of a path that RegCreateKeyExW is handed the class string asked for,
// also the keys that were there: hence one level at a time.
LSTATUS CreateBelow(HKEY parent, const wchar_t* name, DWORD options, const wchar_t* cls, UniqueHkey& key) {
    return ::RegCreateKeyExW(parent, name, 0, const_cast<wchar_t*>(cls), options, KEY_ALL_ACCESS | OtherView(), nullptr,
                             key.put(), nullptr);
}

// The interface key itself, below a parent that stays as it is.
LSTATUS CreateTop(const wchar_t* cls, UniqueHkey& key) {
    UniqueHkey interfaces;
    const LSTATUS status = CreateBelow(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Interface", 0, nullptr, interfaces);
    if (status != ERROR_SUCCESS) return status;
    return CreateBelow(interfaces.get(), kIidText, REG_OPTION_NON_VOLATILE, cls, key);
}

LSTATUS SetAccessList(HKEY key, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return ::GetLastError();
    const LSTATUS status = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
    return status;
}

LSTATUS Set(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    return ::RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Someone else's interface key: a default value, a subkey with data and a class string, a subkey
// only readable, a deep chain, texts stored without their NUL whose sizes are 2 mod 4, a volatile
// subkey, and the subkeys a machine-wide registration of the library writes, which Wine 8's
// UnRegisterTypeLib deletes.
void WriteSomeoneElsesKey() {
    UniqueHkey top, key;
    ASSERT_EQ(ERROR_SUCCESS, CreateTop(nullptr, top));
    // Without its NUL, 22 bytes: Wine 8's RegisterTypeLib overwrites it, so it is written back.
    ASSERT_EQ(ERROR_SUCCESS, Set(top.get(), nullptr, REG_SZ, Utf16Bytes(L"SomeoneElse", false)));
    UniqueHkey aaa;
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), L"AAA", REG_OPTION_NON_VOLATILE, kClassString, aaa));
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(aaa.get(), L"BBB", REG_OPTION_NON_VOLATILE, nullptr, key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), L"Data", REG_BINARY, {1, 2, 3, 4, 5}));
    // A chain of kDepth subkeys, each name 19 characters long.
    UniqueHkey level;
    HKEY parent = top.get();
    for (int depth = 1; depth <= kDepth; ++depth) {
        wchar_t name[32];
        std::swprintf(name, std::size(name), L"Level%02dOfTheChainXY", depth);
        ASSERT_EQ(ERROR_SUCCESS, CreateBelow(parent, name, REG_OPTION_NON_VOLATILE, nullptr, key));
        level = std::move(key);
        parent = level.get();
    }
    ASSERT_EQ(ERROR_SUCCESS, Set(parent, L"Bottom", REG_SZ, Utf16Bytes(L"deep")));
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), kVolatile, REG_OPTION_VOLATILE, nullptr, key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), L"Gone at reboot", REG_SZ, Utf16Bytes(L"yes")));
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), L"TypeLib", REG_OPTION_NON_VOLATILE, L"TypeLibClass", key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), nullptr, REG_SZ, Utf16Bytes(L"{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}")));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), L"Version", REG_SZ, Utf16Bytes(L"1.0")));
    // Without its NUL, 14 bytes: Wine 8's UnRegisterTypeLib deletes the key, so it is written back.
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), L"Note", REG_EXPAND_SZ, Utf16Bytes(L"%A%x%B%", false)));
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), L"ProxyStubClsid32", REG_OPTION_NON_VOLATILE, nullptr, key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), nullptr, REG_SZ, Utf16Bytes(L"{00020424-0000-0000-C000-000000000046}")));
    // Wine 8 ignores an access list given at creation, and holds to one set afterwards.
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), kReadOnly, REG_OPTION_NON_VOLATILE, nullptr, key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), L"Theirs", REG_DWORD, {7, 0, 0, 0}));
    ASSERT_EQ(ERROR_SUCCESS, SetAccessList(key.get(), L"D:(A;;KR;;;WD)"));  // read access only, for everyone
}

// Gives the read-only subkey full access again (its owner may), so that the key can be deleted.
void RemoveSomeoneElsesKey() {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kInterfaceKey + L"\\" + kReadOnly).c_str(), 0, WRITE_DAC | OtherView(),
                        key.put()) == ERROR_SUCCESS)
        SetAccessList(key.get(), L"D:(A;;KA;;;WD)");
    key.reset();
    UniqueHkey interfaces;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Interface", 0, KEY_ALL_ACCESS | OtherView(),
                        interfaces.put()) == ERROR_SUCCESS)
        ::RegDeleteTreeW(interfaces.get(), kIidText);
}

// What a dump of values and subkeys does not show: the top key's class string, whether the
// volatile subkey still is, and whether the read-only one still refuses a writer.
std::wstring ClassString(const std::wstring& path) {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kInterfaceKey + path).c_str(), 0, KEY_READ | OtherView(), key.put()) !=
        ERROR_SUCCESS)
        return L"<missing>";
    wchar_t text[64] = {};
    DWORD length = static_cast<DWORD>(std::size(text));
    if (::RegQueryInfoKeyW(key.get(), text, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return L"<unreadable>";
    return std::wstring(text, length);
}

// A key below a volatile one must be volatile too.
bool IsVolatile(const std::wstring& path) {
    UniqueHkey key, probe;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kInterfaceKey + path).c_str(), 0, KEY_ALL_ACCESS | OtherView(),
                        key.put()) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = CreateBelow(key.get(), L"Probe", REG_OPTION_NON_VOLATILE, nullptr, probe);
    probe.reset();
    if (status == ERROR_SUCCESS) ::RegDeleteKeyExW(key.get(), L"Probe", OtherView(), 0);
    return status == ERROR_CHILD_MUST_BE_VOLATILE;
}

bool RefusesWriter(const std::wstring& path) {
    UniqueHkey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kInterfaceKey + path).c_str(), 0, KEY_SET_VALUE | OtherView(),
                           key.put()) == ERROR_ACCESS_DENIED;
}

struct KeyState {
    Tree dump;
    std::wstring aaaClass, typeLibClass;
    bool volatileKept = false, readOnlyKept = false;
};

KeyState ReadState() {
    return {ReadTree(HKEY_LOCAL_MACHINE, kInterfaceKey, OtherView()), ClassString(L"\\AAA"), ClassString(L"\\TypeLib"),
            IsVolatile(std::wstring(L"\\") + kVolatile), RefusesWriter(std::wstring(L"\\") + kReadOnly)};
}

// Wine 8's RegisterTypeLib creates the interface's subkeys by their paths, which gives the
// interface key and its TypeLib subkey an empty class string: the platform's own write, which
// only a delete of those keys could undo. So the TypeLib subkey's class string is compared only
// after the removal, where Wine 8's UnRegisterTypeLib deletes that subkey and Corvane creates it
// again.
void ExpectState(const KeyState& before, bool typeLibClass, const char* step) {
    const KeyState after = ReadState();
    EXPECT_EQ("", Difference(before.dump, after.dump)) << step;
    EXPECT_EQ(before.dump.size(), after.dump.size()) << step;
    EXPECT_EQ(before.aaaClass, after.aaaClass) << step;
    if (typeLibClass) {
        EXPECT_EQ(before.typeLibClass, after.typeLibClass) << step;
    }
    EXPECT_TRUE(after.volatileKept) << step;
    EXPECT_TRUE(after.readOnlyKept) << step;
}

std::wstring Regsvr32(const wchar_t* options) {
    return L"\"" + SystemProgram(L"regsvr32.exe") + L"\" " + options + L" \"" + CorvaneDllPath() + L"\"";
}

// A per-user registration and its removal, run one way.
struct Way {
    const char* name;
    std::function<DWORD(bool install)> run;  // 0 on success
};

const Way kWays[] = {
    {"regsvr32",
     [](bool install) {
         const ProgramResult run = RunProgram(Regsvr32(install ? L"/s /n /i:user" : L"/s /u /n /i:user"));
         return run.finished ? run.exitCode : ~DWORD{0};
     }},
    {"DllInstall",
     [](bool install) {
         ServerModule server;
         return static_cast<DWORD>(server.Install(install, L"user"));
     }},
};

class MachineInterfaceKeyTest : public testing::Test {
protected:
    void SetUp() override {
        if (!OtherView()) GTEST_SKIP() << "no other registry view here";
        RemoveUserServerEntries();
        RemoveSomeoneElsesKey();
    }
    void TearDown() override {
        RemoveSomeoneElsesKey();
        RemoveUserServerEntries();
    }
};

TEST_F(MachineInterfaceKeyTest, PerUserRegistrationAndRemovalLeaveSomeoneElsesKeyAsItWas) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        WriteSomeoneElsesKey();
        if (HasFatalFailure()) return;
        const KeyState before = ReadState();
        ASSERT_TRUE(before.volatileKept && before.readOnlyKept && before.aaaClass == kClassString);
        EXPECT_EQ(0u, way.run(true));
        ExpectState(before, false, "after the registration");
        EXPECT_EQ(CorvaneDllPath(), UserTypeLibPath());

        // The key written afresh, as someone else may have left it while the user's registration stood.
        RemoveSomeoneElsesKey();
        WriteSomeoneElsesKey();
        if (HasFatalFailure()) return;
        const KeyState registered = ReadState();
        EXPECT_EQ(0u, way.run(false));
        ExpectState(registered, true, "after the removal");
        EXPECT_EQ(Tree(), UserServerTrees());
        RemoveSomeoneElsesKey();
    }
}

// A subkey that cannot even be read: the snapshot cannot hold the tree, so the registration
// fails before it writes anything, for the user or the machine.
TEST_F(MachineInterfaceKeyTest, AKeyThatCannotBeReadFailsTheRegistrationBeforeAnythingIsWritten) {
    UniqueHkey top, hidden;
    ASSERT_EQ(ERROR_SUCCESS, CreateTop(nullptr, top));
    ASSERT_EQ(ERROR_SUCCESS, Set(top.get(), nullptr, REG_SZ, Utf16Bytes(L"SomeoneElse")));
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(top.get(), kReadOnly, REG_OPTION_NON_VOLATILE, nullptr, hidden));
    ASSERT_EQ(ERROR_SUCCESS, SetAccessList(hidden.get(), L"D:(A;;KW;;;WD)"));  // write access only
    hidden.reset();
    const Tree before = ReadTree(HKEY_LOCAL_MACHINE, kInterfaceKey, OtherView());
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        EXPECT_NE(0u, way.run(true));
        EXPECT_EQ(Tree(), UserServerTrees());
        EXPECT_EQ("", Difference(before, ReadTree(HKEY_LOCAL_MACHINE, kInterfaceKey, OtherView())));
    }
}

}  // namespace
}  // namespace corvane::test
