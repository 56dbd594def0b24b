// Key trees saved and put back, in a registry sandbox: values of every kind and subkeys come back
// as they were, a key that was missing goes again, an unchanged tree is not written, and a save
// that fails keeps nothing of what it read.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "server/registration/key_snapshot.h"
#include "support/fake_platform.h"
#include "support/registry_dump.h"
#include "support/registry_sandbox.h"

namespace corvane::test {
namespace {

constexpr wchar_t kKept[] = L"Kept";
constexpr wchar_t kMissing[] = L"Missing";

LSTATUS Write(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    UniqueHkey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                       key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return ::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

// Values of odd and even lengths, an empty one, the default value, and a tree two levels deep.
void WriteKeptTree() {
    const DWORD number = 0x01020304;
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, nullptr, REG_SZ, L"default", 16));
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Number", REG_DWORD, &number, sizeof number));
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Odd", REG_BINARY, "\x01\x02\x03", 3));
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Empty", REG_BINARY, "", 0));
    ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\A", L"In A", REG_SZ, L"a", 4));
    ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\A\\Deeper", L"Abc", REG_MULTI_SZ, L"x\0y\0", 10));
    UniqueHkey empty;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Kept\\EmptyKey", 0, nullptr, 0, KEY_READ, nullptr,
                                               empty.put(), nullptr));
}

class KeySnapshotTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.ok()); }
    RegistrySandbox sandbox;
    FakePlatform fake;
    KeySnapshot snapshot{fake, fake};
};

TEST_F(KeySnapshotTest, RestorePutsBackChangedTreesAndRemovesWhatWasMissing) {
    WriteKeptTree();
    const Tree before = ReadTree(HKEY_CURRENT_USER, kKept);
    ASSERT_EQ(S_OK, snapshot.Save(HKEY_CURRENT_USER, kKept, 0));
    ASSERT_EQ(S_OK, snapshot.Save(HKEY_CURRENT_USER, kMissing, 0));

    // Values changed, deleted and added; a subkey deleted and one added; the missing key made.
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Odd", REG_SZ, L"changed", 16));
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Kept\\A"));
    ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\New", L"Added", REG_SZ, L"n", 4));
    ASSERT_EQ(ERROR_SUCCESS, Write(L"Missing\\Below", nullptr, REG_SZ, L"m", 4));
    ASSERT_NE(before, ReadTree(HKEY_CURRENT_USER, kKept));

    EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
    EXPECT_EQ("", Difference(before, ReadTree(HKEY_CURRENT_USER, kKept)));
    EXPECT_EQ(before.size(), ReadTree(HKEY_CURRENT_USER, kKept).size());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMissing));

    // Deleted altogether, it comes back whole too.
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, kKept));
    EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
    EXPECT_EQ("", Difference(before, ReadTree(HKEY_CURRENT_USER, kKept)));
}

TEST_F(KeySnapshotTest, UnchangedTreesAreNotWritten) {
    WriteKeptTree();
    ASSERT_EQ(S_OK, snapshot.Save(HKEY_CURRENT_USER, kKept, 0));
    ASSERT_EQ(S_OK, snapshot.Save(HKEY_CURRENT_USER, kMissing, 0));
    fake.calls.clear();
    EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
    EXPECT_FALSE(fake.WroteRegistry());
}

// Whichever allocation fails, the save answers E_OUTOFMEMORY and keeps nothing: a later restore
// leaves the changed key alone. A key that cannot be read fails the save with the registry's error.
TEST_F(KeySnapshotTest, FailedSaveKeepsNothing) {
    WriteKeptTree();
    HRESULT saved = E_OUTOFMEMORY;
    for (int n = 1; saved == E_OUTOFMEMORY; ++n) {
        KeySnapshot partial(fake, fake);
        fake.allocations = 0;
        fake.failAllocationsFrom = n;
        saved = partial.Save(HKEY_CURRENT_USER, kKept, 0);
        fake.failAllocationsFrom = 0;
        if (saved != E_OUTOFMEMORY) break;
        ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\Later", nullptr, REG_SZ, L"l", 4));
        fake.calls.clear();
        EXPECT_EQ(ERROR_SUCCESS, partial.Restore()) << n;
        EXPECT_FALSE(fake.WroteRegistry()) << n;
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Kept\\Later"));
    }
    EXPECT_EQ(S_OK, saved);

    fake.failingFunctions = {"RegEnumValueW"};
    EXPECT_EQ(HRESULT_FROM_WIN32(fake.registryError), snapshot.Save(HKEY_CURRENT_USER, kKept, 0));
    fake.failingFunctions.clear();
    fake.calls.clear();
    EXPECT_EQ(ERROR_SUCCESS, snapshot.Restore());
    EXPECT_FALSE(fake.WroteRegistry());
}

}  // namespace
}  // namespace corvane::test
