// The registry sandbox: while it lives, the predefined keys name its scratch keys; once it is
// gone the mapping is undone and the scratch tree removed, also after a mapping that failed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// Whether a key created through `predefined` shows below `scratch`; the key is removed again.
bool WritesLandIn(HKEY predefined, HKEY scratch) {
    const wchar_t* const name = L"CorvaneSandboxProbe";
    UniqueHkey probe;
    if (::RegCreateKeyExW(predefined, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, probe.put(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    probe.reset();
    const bool landed = KeyExists(scratch, name);
    ::RegDeleteKeyW(predefined, name);
    return landed;
}

TEST(RegistrySandbox, MapsTheKeysWhileItLivesAndUndoesEverything) {
    std::wstring path;
    {
        RegistrySandbox sandbox({HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE});
        ASSERT_TRUE(sandbox.ok());
        path = sandbox.path();
        EXPECT_NE(path.find(TestKeyName()), std::wstring::npos);
        EXPECT_TRUE(WritesLandIn(HKEY_CURRENT_USER, sandbox.scratch(HKEY_CURRENT_USER)));
        EXPECT_TRUE(WritesLandIn(HKEY_LOCAL_MACHINE, sandbox.scratch(HKEY_LOCAL_MACHINE)));
        EXPECT_EQ(sandbox.scratch(HKEY_CLASSES_ROOT), nullptr);
        // A fresh user: not even the vendor key.
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software"));
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, L"Software\\Ombrith\\Left", L"v", REG_SZ, Utf16Bytes(L"x")),
                  ERROR_SUCCESS);
    }
    // The real keys again: the machine's software key, and no trace of the scratch tree.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"CorvaneSandboxProbe"));
}

// What a sandbox whose second mapping fails left in place, seen once it has returned.
struct HalfFailed {
    static bool ok, userMapped;
    static std::wstring path;
    static void Make() {
        // Not a predefined key: RegOverridePredefKey refuses it.
        RegistrySandbox sandbox({HKEY_CURRENT_USER, reinterpret_cast<HKEY>(0x1234)});
        ok = sandbox.ok();
        path = sandbox.path();
        userMapped = !KeyExists(HKEY_CURRENT_USER, L"Software");
    }
};
bool HalfFailed::ok = true, HalfFailed::userMapped = true;
std::wstring HalfFailed::path;

TEST(RegistrySandbox, AFailedMappingFailsTheTestAndUndoesTheOthers) {
    EXPECT_NONFATAL_FAILURE(HalfFailed::Make(), "registry sandbox: mapping key 1 failed");
    EXPECT_FALSE(HalfFailed::ok);
    EXPECT_FALSE(HalfFailed::userMapped);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, HalfFailed::path));
}

// Test programs run in parallel, each making its sandbox below the same parent. One whose create
// has reached the parent when another sandbox goes must still get its scratch key.
TEST(RegistrySandbox, TheSharedParentOutlivesEverySandbox) {
    std::wstring parent;
    {
        RegistrySandbox sandbox;
        ASSERT_TRUE(sandbox.ok());
        parent = sandbox.path().substr(0, sandbox.path().rfind(L'\\'));
    }
    UniqueHkey reached;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_ALL_ACCESS, reached.put()), ERROR_SUCCESS);
    { RegistrySandbox other; }
    UniqueHkey created;
    EXPECT_EQ(::RegCreateKeyExW(reached.get(), L"AnotherTest\\0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, created.put(),
                                nullptr),
              ERROR_SUCCESS);
    created.reset();
    DeleteTree(reached.get(), L"AnotherTest");
}

}  // namespace
}  // namespace corvane::test
