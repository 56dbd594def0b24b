// Key-tree delete: a key with everything below it.
#include <gtest/gtest.h>

#include "common/handles.h"
#include "sandbox_key.h"
#include "server/registration/key_tree.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

class KeyTreeDelete : public testing::Test {
protected:
    void SetUp() override {
        sandbox.AddKey(L"Tree\\A\\B\\C", L"c");
        sandbox.AddKey(L"Tree\\A\\D");
        sandbox.AddKey(L"Tree\\" + std::wstring(255, L'n'), L"longest name");
        sandbox.AddKey(L"Tree", L"t");
        sandbox.AddKey(L"Sibling");
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, sandbox.path().c_str(), 0, KEY_ALL_ACCESS, parent.put()),
                  ERROR_SUCCESS);
    }
    void TearDown() override { EXPECT_TRUE(platform.openKeys.empty()); }

    SandboxKey sandbox;
    FakePlatform platform;
    UniqueHkey parent;
};

TEST_F(KeyTreeDelete, RemovesTheKeyAndEverythingBelowIt) {
    EXPECT_EQ(DeleteKeyTree(platform, parent.get(), L"Tree"), ERROR_SUCCESS);
    EXPECT_EQ(sandbox.Dump(), Tree({KeyLine(L""), KeyLine(L"Sibling")}));
}

TEST_F(KeyTreeDelete, MissingKeyGivesTheOpenError) {
    EXPECT_EQ(DeleteKeyTree(platform, parent.get(), L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(sandbox.Has(L"Tree\\A\\B\\C"));
}

// C goes first; the failure at B stops the walk, so B and everything above it stay.
TEST_F(KeyTreeDelete, StopsAtTheFirstError) {
    platform.failWhen = [](const RegCall& c) { return c.function == "RegDeleteKeyW" && c.path == L"B"; };
    EXPECT_EQ(DeleteKeyTree(platform, parent.get(), L"Tree"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(sandbox.Has(L"Tree\\A\\B\\C"));
    EXPECT_TRUE(sandbox.Has(L"Tree\\A\\B"));
    EXPECT_TRUE(sandbox.Has(L"Tree\\A\\D"));
    EXPECT_EQ(platform.CountCalls("RegDeleteKeyW"), 2u);
}

}  // namespace
}  // namespace corvane::test
