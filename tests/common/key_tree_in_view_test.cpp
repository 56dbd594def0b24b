// The key-tree delete in a registry view, in a registry sandbox: the whole tree goes and its
// siblings stay, every call names the view, and the first failure stops it.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/key_tree_in_view.h"
#include "support/fake_platform.h"
#include "support/registry_dump.h"
#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

void WriteTree() {
    for (const wchar_t* path : {L"Doomed\\A\\B\\C", L"Doomed\\A\\D", L"Doomed\\E", L"Sibling"})
        ASSERT_EQ(ERROR_SUCCESS, WriteRaw(HKEY_CURRENT_USER, path, L"v", REG_DWORD, {1, 0, 0, 0}));
}

TEST(KeyTreeInView, DeletesTheWholeTreeWithTheViewOnEveryCall) {
    RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.ok());
    FakePlatform fake;
    // Below the scratch key itself: a view flag with the predefined key would pass its mapping by.
    HKEY scratch = sandbox.scratch(HKEY_CURRENT_USER);
    for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
        WriteTree();
        fake.calls.clear();
        EXPECT_EQ(ERROR_SUCCESS, DeleteKeyTreeInView(fake, scratch, L"Doomed", view)) << view;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Doomed")) << view;
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Sibling")) << view;
        EXPECT_EQ(6u, fake.CountCalls("RegDeleteKeyExW")) << view;
        EXPECT_EQ(0u, fake.CountCalls("RegDeleteKeyW")) << view;
        for (const RegCall& call : fake.calls) {
            if (call.function == "RegOpenKeyExW" || call.function == "RegDeleteKeyExW") {
                EXPECT_EQ(view, call.access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)) << call.function;
            }
        }
        EXPECT_TRUE(fake.openKeys.empty()) << view;
    }
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteKeyTreeInView(fake, scratch, L"Doomed", KEY_WOW64_32KEY));
}

TEST(KeyTreeInView, TheFirstFailureStopsTheDeleteAndIsAnswered) {
    RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.ok());
    FakePlatform fake;
    WriteTree();
    fake.failWhen = [](const RegCall& c) { return c.function == "RegDeleteKeyExW" && c.path == L"B"; };
    EXPECT_EQ(fake.registryError, DeleteKeyTreeInView(fake, HKEY_CURRENT_USER, L"Doomed", 0));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Doomed\\A\\B\\C"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Doomed\\A\\B"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Doomed\\A\\D")) << "nothing after the failure is deleted";
    EXPECT_TRUE(fake.openKeys.empty());
}

}  // namespace
}  // namespace corvane::test
