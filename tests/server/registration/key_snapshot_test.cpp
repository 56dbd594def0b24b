// Key trees saved and put back, in a registry sandbox: values of every kind and subkeys come back
// as they were, byte for byte and however deep, a key that was missing goes again, an unchanged
// tree is not written, a key that was there is never deleted (whichever write fails), every call
// carries the saved view, and a save that fails keeps nothing of what it read.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "server/registration/key_snapshot.h"
#include "support/fake_platform.h"
#include "support/registry_dump.h"
#include "support/registry_sandbox.h"
#include "support/text.h"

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

// One level at a time: Wine 8 gives every key of a path that RegCreateKeyExW is handed the class
// string asked for, also the keys that were there.
LSTATUS CreateBelow(HKEY parent, const wchar_t* name, const wchar_t* cls, UniqueHkey& key) {
    return ::RegCreateKeyExW(parent, name, 0, const_cast<wchar_t*>(cls), 0, KEY_ALL_ACCESS, nullptr, key.put(),
                             nullptr);
}

std::wstring ClassOf(const std::wstring& path) {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return L"<missing>";
    wchar_t text[64] = {};
    DWORD length = static_cast<DWORD>(std::size(text));
    ::RegQueryInfoKeyW(key.get(), text, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    return std::wstring(text, length);
}

constexpr int kDepth = 50;

// Texts without their NUL whose sizes are 2 mod 4, an odd-sized text, a subkey with a class
// string, and a chain of kDepth subkeys with 19-character names, whose full paths are longer than
// any single path the snapshot ever builds.
void WriteExactTree() {
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, nullptr, REG_SZ, L"abc", 6));
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Expandable", REG_EXPAND_SZ, L"%A%x%B%", 14));
    ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Odd", REG_SZ, L"ab", 3));
    UniqueHkey kept, key;
    ASSERT_EQ(ERROR_SUCCESS, CreateBelow(HKEY_CURRENT_USER, kKept, nullptr, kept));
    ASSERT_EQ(ERROR_SUCCESS,
              CreateBelow(kept.get(), L"Classy", L"TheClassOfThisKeyIsLongerThanThirtyTwoCharacters", key));
    UniqueHkey level;
    HKEY parent = kept.get();
    for (int depth = 1; depth <= kDepth; ++depth) {
        wchar_t name[32];
        std::swprintf(name, std::size(name), L"Level%02dOfTheChainXY", depth);
        ASSERT_EQ(ERROR_SUCCESS, CreateBelow(parent, name, nullptr, key));
        level = std::move(key);
        parent = level.get();
    }
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(parent, L"Bottom", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xy"), 4));
}

// What a walk may have done to the saved tree, and how it must come back: the same type and byte
// count of every value, every subkey and the class string.
TEST_F(KeySnapshotTest, PutsBackEveryValueExactlyAndTreesOfAnyDepth) {
    const std::pair<const char*, std::function<void()>> walks[] = {
        {"the tree deleted", [] { ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, kKept)); }},
        {"the values overwritten",
         [] {
             ASSERT_EQ(ERROR_SUCCESS, Write(kKept, nullptr, REG_SZ, L"IStavrel", 18));
             ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Expandable", REG_BINARY, "\x01", 1));
             ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKept, L"Odd"));
         }},
        {"the chain cut at its middle", [] {
             std::wstring middle = kKept;
             for (int depth = 1; depth <= kDepth / 2; ++depth) {
                 wchar_t name[32];
                 std::swprintf(name, std::size(name), L"\\Level%02dOfTheChainXY", depth);
                 middle += name;
             }
             ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, middle.c_str()));
         }}};
    for (const auto& [what, walk] : walks) {
        SCOPED_TRACE(what);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKept);
        WriteExactTree();
        const Tree before = ReadTree(HKEY_CURRENT_USER, kKept);
        ASSERT_EQ(L"TheClassOfThisKeyIsLongerThanThirtyTwoCharacters", ClassOf(L"Kept\\Classy"));
        KeySnapshot kept(fake, fake);
        ASSERT_EQ(S_OK, kept.Save(HKEY_CURRENT_USER, kKept, 0));
        walk();
        ASSERT_NE(before, ReadTree(HKEY_CURRENT_USER, kKept));
        EXPECT_EQ(ERROR_SUCCESS, kept.Restore());
        EXPECT_EQ("", Difference(before, ReadTree(HKEY_CURRENT_USER, kKept)));
        EXPECT_EQ(L"TheClassOfThisKeyIsLongerThanThirtyTwoCharacters", ClassOf(L"Kept\\Classy"));
    }
}

bool Writes(const RegCall& call) {
    return call.function == "RegSetValueExW" || call.function == "RegCreateKeyExW" ||
           call.function == "RegDeleteKeyExW" || call.function == "RegDeleteKeyW" || call.function == "RegDeleteValueW";
}

// The walk changed and deleted values, deleted a subkey and added one. Whichever write of the
// putting back fails, every key that was there before it still is, and the rest is put back.
TEST_F(KeySnapshotTest, KeysThatWereThereStayWhicheverWriteFails) {
    auto walk = [] {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKept);
        WriteKeptTree();
        ASSERT_EQ(ERROR_SUCCESS, Write(kKept, L"Odd", REG_SZ, L"changed", 16));
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKept, L"Number"));
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Kept\\A\\Deeper"));
        ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\Appeared\\Below", L"New", REG_SZ, L"n", 4));
    };
    WriteKeptTree();
    const Tree saved = ReadTree(HKEY_CURRENT_USER, kKept);
    ASSERT_EQ(S_OK, snapshot.Save(HKEY_CURRENT_USER, kKept, 0));
    int failing = 1;
    for (;; ++failing) {
        walk();
        Tree keysBefore;
        for (const std::wstring& line : ReadTree(HKEY_CURRENT_USER, kKept))
            if (line.rfind(L"K ", 0) == 0 && std::find(saved.begin(), saved.end(), line) != saved.end())
                keysBefore.push_back(line);
        int writes = 0;
        fake.failWhen = [&](const RegCall& call) { return Writes(call) && ++writes == failing; };
        const LSTATUS restored = snapshot.Restore();
        fake.failWhen = nullptr;
        const Tree after = ReadTree(HKEY_CURRENT_USER, kKept);
        if (writes < failing) {
            EXPECT_EQ(ERROR_SUCCESS, restored);
            EXPECT_EQ("", Difference(saved, after));
            break;
        }
        EXPECT_EQ(fake.registryError, restored) << failing;
        for (const std::wstring& key : keysBefore)
            EXPECT_NE(after.end(), std::find(after.begin(), after.end(), key)) << failing << ": " << Narrow(key);
    }
    // Two values and a key deleted, and a value and a tree written again: a write each at least.
    EXPECT_GE(failing, 5);
}

// On 64-bit Windows a call without the view flag acts in the caller's own view, so every open,
// create and delete of the save and of the putting back names the saved view.
TEST_F(KeySnapshotTest, EveryCallCarriesTheSavedView) {
    HKEY scratch = sandbox.scratch(HKEY_CURRENT_USER);
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        SCOPED_TRACE(view == KEY_WOW64_32KEY ? "32-bit view" : "64-bit view");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kKept);
        WriteKeptTree();
        fake.calls.clear();
        KeySnapshot viewed(fake, fake);
        ASSERT_EQ(S_OK, viewed.Save(scratch, kKept, view));
        ASSERT_EQ(S_OK, viewed.Save(scratch, kMissing, view));
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Kept\\A"));
        ASSERT_EQ(ERROR_SUCCESS, Write(L"Kept\\New\\Below", L"Added", REG_SZ, L"n", 4));
        ASSERT_EQ(ERROR_SUCCESS, Write(L"Missing\\Below", nullptr, REG_SZ, L"m", 4));
        EXPECT_EQ(ERROR_SUCCESS, viewed.Restore());
        for (const RegCall& call : fake.calls) {
            if (call.function == "RegOpenKeyExW" || call.function == "RegCreateKeyExW" ||
                call.function == "RegDeleteKeyExW") {
                EXPECT_EQ(view, call.access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY))
                    << call.function << " " << Narrow(call.path);
            }
        }
        EXPECT_EQ(0u, fake.CountCalls("RegDeleteKeyW"));
        EXPECT_GE(fake.CountCalls("RegDeleteKeyExW"), 3u);  // Kept\New\Below, Kept\New, Missing\Below, ...
        EXPECT_GE(fake.CountCalls("RegCreateKeyExW"), 2u);  // Kept\A, Kept\A\Deeper
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMissing));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Kept\\A\\Deeper"));
    }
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
