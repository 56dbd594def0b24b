// The register and unregister passes of the registrar on the real registry, in a sandbox key
// under HKCU: the module's script, the grammar, the failures and the rollback of a failed
// register pass, value data and the deletion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox_key.h"
#include "server/registration/registrar/registrar.h"
#include "support/constants.h"
#include "support/expected_entries.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

// The module path the tests register, and the same with its quotes doubled for %MODULE%.
constexpr wchar_t kModulePath[] = L"C:\\Program Files\\O'Brien's\\Corvane.dll";
constexpr wchar_t kModuleVariable[] = L"C:\\Program Files\\O''Brien''s\\Corvane.dll";

class RegistrarWalk : public testing::Test {
protected:
    // Applies `script` through a registrar on the fake platform with %MODULE% defined; every key
    // the walk opened must be closed again when it returns.
    HRESULT ApplyScript(const std::wstring& script, bool reg) {
        ScriptRegistrar registrar(RegistrarSeams{platform, platform, RealModules()});
        EXPECT_EQ(registrar.AddVariable(L"Module", kModuleVariable), S_OK);
        const HRESULT hr = registrar.ApplyText(script.c_str(), reg);
        EXPECT_TRUE(platform.openKeys.empty()) << "a key was left open";
        return hr;
    }
    HRESULT Apply(const std::wstring& body, bool reg) { return ApplyScript(sandbox.Script(body), reg); }
    // Registers `body`, expecting success.
    void Register(const std::wstring& body) { ASSERT_EQ(Apply(body, true), S_OK); }

    SandboxKey sandbox;
    FakePlatform platform;
};

// What the module's script writes, below the sandbox.
Tree RealScriptEntries() {
    Tree lines = EntryTree(ExpectedEntries(kModulePath));
    lines.insert(lines.end(), {KeyLine(L""), KeyLine(L"CLSID")});
    return Sorted(lines);
}

TEST_F(RegistrarWalk, RegisterPassOfTheModuleScriptWritesItsEntriesAndUnregisterPassLeavesOnlyClsid) {
    const std::wstring body = RealScriptBody();
    ASSERT_FALSE(body.empty());
    Register(body);
    EXPECT_EQ(sandbox.Dump(), RealScriptEntries());
    // Again: the same entries; the class key is rebuilt, so a subkey added to it is gone, while
    // one added to a ProgID key stays.
    sandbox.AddKey(std::wstring(L"CLSID\\") + kClsidText + L"\\Foreign");
    sandbox.AddKey(L"Ombrith.Stavrel.1\\Foreign");
    Register(body);
    Tree expected = RealScriptEntries();
    expected.push_back(KeyLine(L"Ombrith.Stavrel.1\\Foreign"));
    EXPECT_EQ(sandbox.Dump(), Sorted(expected));

    ASSERT_EQ(Apply(body, false), S_OK);
    EXPECT_EQ(sandbox.Dump(),
              Sorted({KeyLine(L""), KeyLine(L"CLSID"), KeyLine(L"Ombrith.Stavrel.1"),
                      SzLine(L"Ombrith.Stavrel.1", L"", L"Stavrel Class"), KeyLine(L"Ombrith.Stavrel.1\\Foreign")}));
}

TEST_F(RegistrarWalk, UnregisterPassOverWhatIsNotThereChangesNothing) {
    sandbox.AddKey(L"CLSID\\{00000000-0000-0000-0000-000000000001}", L"Another class");
    const Tree before = sandbox.Dump();
    EXPECT_EQ(Apply(RealScriptBody(), false), S_OK);
    EXPECT_EQ(sandbox.Dump(), before);
    EXPECT_EQ(platform.CountCalls("RegDeleteKeyW") + platform.CountCalls("RegDeleteValueW"), 0u);
}

// A key of the script that still holds subkeys the script does not name stays, with them; a
// foreign subkey that has the key's own name is no exception.
TEST_F(RegistrarWalk, UnregisterPassLeavesKeysWithForeignSubkeys) {
    const std::wstring body = RealScriptBody();
    Register(body);
    sandbox.AddKey(L"Ombrith.Stavrel\\Ombrith.Stavrel", L"foreign");
    sandbox.AddKey(std::wstring(L"CLSID\\") + kClsidText + L"\\Foreign\\Deeper");
    // A named value the script does not write does not keep InprocServer32.
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32"),
                       L"Extra", REG_SZ, Utf16Bytes(L"x")),
              ERROR_SUCCESS);
    ASSERT_EQ(Apply(body, false), S_OK);
    const std::wstring cls = kClassPath;
    Tree expected = {KeyLine(L""),
                     KeyLine(L"CLSID"),
                     KeyLine(cls),
                     SzLine(cls, L"", L"Stavrel Class"),
                     KeyLine(cls + L"\\Foreign"),
                     KeyLine(cls + L"\\Foreign\\Deeper"),
                     KeyLine(L"Ombrith.Stavrel"),
                     SzLine(L"Ombrith.Stavrel", L"", L"Stavrel Class"),
                     KeyLine(L"Ombrith.Stavrel\\Ombrith.Stavrel"),
                     SzLine(L"Ombrith.Stavrel\\Ombrith.Stavrel", L"", L"foreign")};
    EXPECT_EQ(sandbox.Dump(), Sorted(expected));
}

TEST_F(RegistrarWalk, WritesDwordAndBinaryData) {
    Register(L"Data = d '7'\r\n{\r\n"
             L"val Small = d '42'\r\nval Max = d '4294967295'\r\nval Basic = D '&H10'\r\n"
             L"val Bytes = b '00FFa07B'\r\nval None = B ''\r\nval NotHex = b 'zz1G'\r\n"
             L"val Text = S ''\r\nval Quoted = s 'it''s'\r\n}");
    Tree expected = {KeyLine(L""),
                     KeyLine(L"Data"),
                     L"V Data|(default) = REG_DWORD 0x00000007",
                     L"V Data|Small = REG_DWORD 0x0000002A",
                     L"V Data|Max = REG_DWORD 0xFFFFFFFF",
                     L"V Data|Basic = REG_DWORD 0x00000010",
                     L"V Data|Bytes = REG_BINARY 00 FF A0 7B",
                     L"V Data|None = REG_BINARY",
                     L"V Data|NotHex = REG_BINARY 00 10",
                     SzLine(L"Data", L"Text", L""),
                     SzLine(L"Data", L"Quoted", L"it's")};
    EXPECT_EQ(sandbox.Dump(), Sorted(expected));
    ASSERT_EQ(Apply(L"Data = d '7' { val Small = d '42' }", false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
}

// The module path reaches the variable with its quotes doubled and the registry as it is.
TEST_F(RegistrarWalk, QuotesDoubledInAVariableAreWrittenOnce) {
    Register(L"Path = s '%MODULE%' { val Again = s '[%Module%]' }");
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"Path"), SzLine(L"Path", L"", kModulePath),
                                      SzLine(L"Path", L"Again", std::wstring(L"[") + kModulePath + L"]")}));
}

TEST_F(RegistrarWalk, KeywordsRootNamesAndTypesIgnoreCase) {
    std::wstring script = sandbox.Script(L"forceremove A = S 'a' { VAL v = D '1' } noremove B = s 'b'");
    script.replace(0, 4, L"hkey_Current_User");
    ASSERT_EQ(ApplyScript(script, true), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"A"), SzLine(L"A", L"", L"a"),
                                      L"V A|v = REG_DWORD 0x00000001", KeyLine(L"B"), SzLine(L"B", L"", L"b")}));
    ASSERT_EQ(ApplyScript(script, false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"B"), SzLine(L"B", L"", L"b")}));
}

TEST_F(RegistrarWalk, EveryRootKeyNameIsKnown) {
    for (const wchar_t* name : {L"HKCR", L"HKEY_CLASSES_ROOT", L"HKCU", L"HKEY_CURRENT_USER", L"HKLM",
                                L"HKEY_LOCAL_MACHINE", L"HKU", L"HKEY_USERS", L"HKPD", L"HKEY_PERFORMANCE_DATA",
                                L"HKDD", L"HKEY_DYN_DATA", L"HKCC", L"HKEY_CURRENT_CONFIG"}) {
        const std::wstring script = std::wstring(name) + L"\r\n{\r\n}\r\n";
        EXPECT_EQ(ApplyScript(script, true), S_OK) << name;
        EXPECT_EQ(ApplyScript(script, false), S_OK) << name;
    }
    EXPECT_TRUE(platform.calls.empty());
    // Blank text holds no root block at all.
    EXPECT_EQ(ApplyScript(L" \r\n\t", true), S_OK);
}

// "=", "{" and "}" are tokens only between white space.
TEST_F(RegistrarWalk, SymbolsNeedWhiteSpaceAroundThem) {
    Register(L"A=s 'x'");
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"A=s"), KeyLine(L"x")}));
}

TEST_F(RegistrarWalk, ForceRemoveAndDeleteSpareProtectedNames) {
    sandbox.AddKey(L"CLSID\\Foreign", L"f");
    sandbox.AddKey(L"TypeLib\\Foreign");
    sandbox.AddKey(L"Other\\Deep\\Deeper", L"d");
    sandbox.AddKey(L"ClsidX\\Deep");
    sandbox.AddKey(L"Gone\\Deep");
    Register(L"ForceRemove clsid { Added = s 'a' }\r\nDelete TYPELIB\r\nForceRemove Other { New }\r\n"
             L"Delete ClsidX\r\nDelete Gone\r\nDelete NeverThere\r\nAfter");
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"After"), KeyLine(L"CLSID"), KeyLine(L"CLSID\\Added"),
                                      SzLine(L"CLSID\\Added", L"", L"a"), KeyLine(L"CLSID\\Foreign"),
                                      SzLine(L"CLSID\\Foreign", L"", L"f"), KeyLine(L"Other"), KeyLine(L"Other\\New"),
                                      KeyLine(L"TypeLib"), KeyLine(L"TypeLib\\Foreign")}));
}

// An empty key name would name the key of the enclosing block itself: the registry opens,
// overwrites or deletes that key. It is a syntax error: either pass fails with
// DISP_E_EXCEPTION before anything is written, and no call names a key by the empty name.
TEST_F(RegistrarWalk, EmptyKeyNamesEndThePassAndLeaveTheParentAlone) {
    const std::pair<bool, const wchar_t*> cases[] = {
        {true, L"Parent { ForceRemove '' }"},
        {true, L"Parent { Delete '' }"},
        {true, L"Parent { '' = s 'x' }"},
        {true, L"Parent { Sub { Fresh = s 'f' ForceRemove '' = s 'x' { Child } } }"},
        {true, L"Parent { NoRemove '' { Child = s 'c' } }"},
        {true, L"CLSID { ForceRemove '' }"},
        {true, L"Fresh = s 'f' { Deeper } ForceRemove ''"},
        {false, L"NoRemove Leaf { '' }"},
        {false, L"Leaf { Delete '' }"},
        {false, L"Parent { Sub { Deep { ForceRemove '' } } }"},
        {false, L"NoRemove CLSID { Other { Deep { '' = s 'x' } } }"},
    };
    for (const auto& [reg, body] : cases) {
        DeleteTree(HKEY_CURRENT_USER, sandbox.path());
        sandbox.AddKey(L"Parent", L"parent");
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(L"Parent"), L"Named", REG_SZ, Utf16Bytes(L"n")),
                  ERROR_SUCCESS);
        sandbox.AddKey(L"Parent\\Sub\\Deep", L"deep");
        sandbox.AddKey(L"Leaf", L"leaf");
        sandbox.AddKey(L"CLSID\\Other\\Deep", L"other");
        const Tree before = sandbox.Dump();
        platform.calls.clear();
        EXPECT_EQ(Apply(body, reg), DISP_E_EXCEPTION) << (reg ? "register " : "unregister ") << body;
        EXPECT_EQ(sandbox.Dump(), before) << (reg ? "register " : "unregister ") << body;
        EXPECT_EQ(std::count_if(platform.calls.begin(), platform.calls.end(),
                                [](const RegCall& c) {
                                    return !c.nullName && c.path.empty() &&
                                           (c.function == "RegOpenKeyExW" || c.function == "RegCreateKeyExW" ||
                                            c.function == "RegDeleteKeyW");
                                }),
                  0)
            << "calls with an empty key name: " << body;
    }
}

// In the register pass a Delete entry deletes its key's tree and nothing of its assignment or
// nested block is written (so its data is never converted, and odd binary text there is no
// error); the unregister pass takes it as a key entry with its block.
TEST_F(RegistrarWalk, DeletePassesOverItsAssignmentAndBlock) {
    const wchar_t* const cases[] = {
        L"Delete K = s 'x'",
        L"Delete K { Sub = s 'x' { val V = d '1' } Other }",
        L"Delete K = s 'x' { Sub { Deeper } }",
        L"Delete K = b '123'",
    };
    for (const wchar_t* piece : cases) {
        DeleteTree(HKEY_CURRENT_USER, sandbox.path());
        sandbox.AddKey(L"Outer\\Mid\\K\\Old\\Older", L"old");
        const std::wstring body = std::wstring(L"Outer { Mid { ") + piece + L"\r\nNext = s 'n' } Last }";
        EXPECT_EQ(Apply(body, true), S_OK) << piece;
        EXPECT_EQ(sandbox.Dump(),
                  Sorted({KeyLine(L""), KeyLine(L"Outer"), KeyLine(L"Outer\\Last"), KeyLine(L"Outer\\Mid"),
                          KeyLine(L"Outer\\Mid\\Next"), SzLine(L"Outer\\Mid\\Next", L"", L"n")}))
            << piece;
        EXPECT_EQ(Apply(body, false), S_OK) << piece;
        EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")})) << piece;
    }
}

// In the unregister pass, Delete and ForceRemove name a key entry like any other.
TEST_F(RegistrarWalk, UnregisterPassReadsDeleteAsAKeyEntry) {
    sandbox.AddKey(L"Stale");
    sandbox.AddKey(L"Forced", L"v");
    ASSERT_EQ(Apply(L"Delete Stale\r\nForceRemove Forced = s 'v'", false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
}

// NoRemove keeps every later key of its block, and only of its block; their nested blocks are
// still walked.
TEST_F(RegistrarWalk, NoRemoveKeepsTheLaterKeysOfItsBlock) {
    const std::wstring body = L"Before = s 'b'\r\n"
                              L"Outer { Gone NoRemove Kept { Child = s 'c' } AlsoKept = s 'k' { val V = s 'v' } }\r\n"
                              L"After = s 'a'";
    Register(body);
    ASSERT_EQ(Apply(body, false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"Outer"), KeyLine(L"Outer\\AlsoKept"),
                                      SzLine(L"Outer\\AlsoKept", L"", L"k"), KeyLine(L"Outer\\Kept")}));
}

// A key that cannot be opened in the unregister pass is not there: its block is read without
// touching the registry, and the entries after it are still removed.
TEST_F(RegistrarWalk, MissingKeysEndSkipModeWithTheirEntry) {
    const std::wstring body =
        L"Parent { Gone = s 'g' Later = s 'l' { Deep } GoneWithBlock { Inner { val X = s 'x' } } Last }";
    Register(body);
    DeleteTree(HKEY_CURRENT_USER, sandbox.path(L"Parent\\Gone"));
    DeleteTree(HKEY_CURRENT_USER, sandbox.path(L"Parent\\GoneWithBlock"));
    platform.calls.clear();
    ASSERT_EQ(Apply(body, false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
    for (const RegCall& c : platform.calls) {
        EXPECT_NE(c.path, L"Inner") << c.function;
        EXPECT_NE(c.path, L"X") << c.function;
    }
}

TEST_F(RegistrarWalk, HoldsOneOpenKeyPerBlock) {
    const std::wstring body = L"A { B { C } } D { E = s 'e' } F G { val H = s 'h' } I";
    Register(body);
    // Software, Ombrith and the sandbox, then three levels of the body.
    EXPECT_EQ(platform.peakOpenKeys, 6u);
    platform.peakOpenKeys = 0;
    ASSERT_EQ(Apply(body, false), S_OK);
    EXPECT_EQ(platform.peakOpenKeys, 6u);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
}

// Each failure of the register pass that the parse cannot see, placed after keys and values it
// created at several levels, over a sandbox with a key of its own: the rollback leaves the
// sandbox as it was.
TEST_F(RegistrarWalk, FailuresOfTheRegisterPassReturnTheirResultAndRollBack) {
    const std::pair<const char*, std::wstring> cases[] = {
        {"key the registry refuses", std::wstring(300, L'k') + L" = s 'x'"},
        {"binary of odd length", L"Q = b '123'"},
        {"named binary of odd length", L"val V = b 'F'"},
        {"number that is no number", L"Q = d 'many'"},
        {"number too big", L"val V = d '4294967296'"},
    };
    const HRESULT results[] = {DISP_E_EXCEPTION, E_FAIL, E_FAIL, DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& [what, piece] = cases[n];
        DeleteTree(HKEY_CURRENT_USER, sandbox.path());
        sandbox.AddKey(L"Keep", L"foreign");
        const Tree before = sandbox.Dump();
        const std::wstring body = L"Before = s 'b' { Inner { val V = s 'v' } }\r\nOuter = s 'o'\r\n{\r\nMid\r\n{\r\n"
                                  L"val M = s 'm'\r\n" +
                                  piece + L"\r\n}\r\n}";
        platform.calls.clear();
        EXPECT_EQ(Apply(body, true), results[n]) << what;
        EXPECT_GE(platform.CountCalls("RegCreateKeyExW"), 4u) << what << ": the pass wrote before it failed";
        EXPECT_EQ(sandbox.Dump(), before) << what;
    }
}

// The sandbox a failed register pass runs over: keys with values of the user's own, of
// several types, in a volatile key too (which takes no subkey that is not volatile).
class RegistrarRollback : public RegistrarWalk {
protected:
    static constexpr wchar_t kUserClass[] = L"{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}";
    void Prepare() {
        DeleteTree(HKEY_CURRENT_USER, sandbox.path());
        sandbox.AddKey(L"Existing", L"old");
        Write(L"Existing", L"user", REG_SZ, Utf16Bytes(L"data"));
        sandbox.AddKey(L"TypeLib", L"libraries");
        Write(L"TypeLib", L"Count", REG_DWORD, {2, 0, 0, 0});
        sandbox.AddKey(std::wstring(L"CLSID\\") + kUserClass, L"User class");
        sandbox.AddKey(L"Old\\Deep", L"deep");
        Write(L"Typed", nullptr, REG_BINARY, {1, 2, 3});
        Write(L"Typed", L"Count", REG_EXPAND_SZ, Utf16Bytes(L"%COUNT%"));
        UniqueHkey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, sandbox.path(L"Volatile").c_str(), 0, nullptr,
                                    REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        Write(L"Volatile", L"UserNote", REG_SZ, Utf16Bytes(L"mine"));
    }
    void Write(const wchar_t* key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(key), name, type, data), ERROR_SUCCESS);
    }
};

// A failed register pass undoes what it did and nothing else: the keys it created go (but for
// NoRemove ones), the values it replaced come back with their type and bytes, those it added
// go; a key it only opened stays with all it held. What a ForceRemove or Delete entry deleted
// before the failure stays deleted; one spared for its protected name counts for nothing.
TEST_F(RegistrarRollback, FailedRegisterPassUndoesExactlyWhatItDid) {
    struct Case {
        const char* what;
        std::wstring body;
        HRESULT hr;
        std::vector<std::wstring> gone = {};  // trees deleted by ForceRemove or Delete
        Tree added = {};                      // lines the rollback leaves by design
    };
    const Case cases[] = {
        {"a key the pass only opened", L"Existing = s 'new'\r\nBad = d 'notanumber'", DISP_E_TYPEMISMATCH},
        {"protected names spared by Delete",
         std::wstring(L"Delete TypeLib\r\nDelete CLSID { '") + kUserClass + L"' }\r\nBad = b '123'", E_FAIL},
        {"values replaced and added",
         L"Typed = s 'text' { val Count = d '9' val Added = s 'a' }\r\nNew = s 'n'\r\nBad = b '1'", E_FAIL},
        {"a value written twice", L"Existing = s 'one'\r\nExisting = s 'two' { val user = s 'u' }\r\nBad = b '1'",
         E_FAIL},
        {"a volatile key that takes no subkey", L"Volatile = s 'v' { val UserNote = s 'n' Sub }", DISP_E_EXCEPTION},
        {"created keys, deepest first, but for NoRemove",
         L"Fresh = s 'f' { Deeper { Deepest = s 'd' } NoRemove Kept { Below } }\r\nBad = b '1'",
         E_FAIL,
         {},
         {KeyLine(L"Fresh"), KeyLine(L"Fresh\\Kept")}},
        {"created below an existing key", L"Old { Deep { Deeper = s 'd' { val V = d '1' } } }\r\nBad = b '1'", E_FAIL},
        {"ForceRemove and Delete before the failure",
         L"Delete Existing\r\nForceRemove Old = s 'new' { Sub }\r\nBad = b '1'",
         E_FAIL,
         {L"Existing", L"Old"}},
        {"a key created twice over ForceRemove", L"Twice { First } ForceRemove Twice = s 't' { Second }\r\nBad = b '1'",
         E_FAIL},
    };
    for (const Case& c : cases) {
        Prepare();
        const Tree before = sandbox.Dump();
        Tree expected = c.added;
        for (const std::wstring& line : before) {
            const std::wstring path = line.substr(2, line.find(L'|') == std::wstring::npos ? std::wstring::npos
                                                                                           : line.find(L'|') - 2);
            const bool deleted = std::any_of(c.gone.begin(), c.gone.end(), [&](const std::wstring& tree) {
                return path == tree || path.rfind(tree + L"\\", 0) == 0;
            });
            if (!deleted) expected.push_back(line);
        }
        EXPECT_EQ(Apply(c.body, true), c.hr) << c.what;
        const Tree after = sandbox.Dump();
        EXPECT_EQ(after, Sorted(expected)) << c.what << ":\n" << Difference(Sorted(expected), after);
    }
}

// The record of the register pass is allocated before its first write, and the copy of a value
// it replaces before that value is written: either one failing fails the pass with
// E_OUTOFMEMORY, and the registry is as it was.
TEST_F(RegistrarRollback, OutOfMemoryForTheRollbackFailsThePassAndChangesNothing) {
    const std::wstring body = L"Fresh = s 'f'\r\nExisting = s 'new' { Sub }";
    Prepare();
    const Tree before = sandbox.Dump();
    platform.allocations = 0;
    ASSERT_EQ(Apply(body, false), S_OK);
    // The variable, the preprocessed text, the names and data and the node array.
    const int parsing = platform.allocations;
    Prepare();
    for (const int from : {parsing + 1, parsing + 2}) {
        platform.allocations = 0;
        platform.failAllocationsFrom = from;
        platform.calls.clear();
        EXPECT_EQ(Apply(body, true), E_OUTOFMEMORY) << from;
        platform.failAllocationsFrom = 0;
        EXPECT_EQ(platform.calls.empty(), from == parsing + 1) << from;
        EXPECT_EQ(sandbox.Dump(), before) << from;
        EXPECT_TRUE(platform.liveBlocks.empty()) << from;
    }
}

// The module's script failing at each of its writes (creating a key, writing a value) in turn,
// over a registry without its entries and over one where each key it names holds a value and
// a subkey of the user's own: after every failed pass the whole of HKCU reads as before. Once
// the pass is past the class key's ForceRemove entry, that entry has deleted the class key's
// tree, and CLSID, which the pass creates when it is missing, stays as NoRemove keeps it.
TEST_F(RegistrarRollback, ModuleScriptFailingAtEachWriteLeavesTheRegistryAsItWas) {
    std::vector<std::wstring> keys = {L"CLSID"};
    for (const Entry& e : ExpectedEntries(kModulePath))
        if (!e.name) keys.push_back(e.key);
    ASSERT_EQ(keys.size(), 12u);
    const std::wstring body = RealScriptBody();
    const std::wstring classPath = sandbox.path(kClassPath);
    std::vector<RegCall> writes;
    const auto isWrite = [](const RegCall& c) {
        return c.function == "RegCreateKeyExW" || c.function == "RegSetValueExW";
    };
    for (const bool populated : {false, true}) {
        const auto prepare = [&] {
            DeleteTree(HKEY_CURRENT_USER, sandbox.path());
            sandbox.AddKey(L"");
            if (!populated) return;
            for (const std::wstring& key : keys) {
                sandbox.AddKey(key + L"\\UserKey", L"user's");
                Write(key.c_str(), L"UserValue", REG_DWORD, {7, 0, 0, 0});
            }
            Write(kProgId, nullptr, REG_BINARY, {0xAB, 0xCD});
            Write(kIndependentProgId, nullptr, REG_EXPAND_SZ, Utf16Bytes(L"%USER%"));
            Write(L"Ombrith.Stavrel\\CurVer", nullptr, REG_SZ, Utf16Bytes(L"Ombrith.Stavrel.9"));
        };
        prepare();
        platform.calls.clear();
        Register(body);
        writes.clear();
        std::copy_if(platform.calls.begin(), platform.calls.end(), std::back_inserter(writes), isWrite);
        // Twelve keys opened or created, eleven values; populated, the six keys above the class key
        // are opened, not created.
        ASSERT_EQ(writes.size(), populated ? 17u : 23u);
        // The class key's creation: the first write after its ForceRemove entry.
        const size_t classWrite = std::find_if(writes.begin(), writes.end(),
                                               [](const RegCall& c) {
                                                   return c.function == "RegCreateKeyExW" && c.path == kClsidText;
                                               }) -
                                  writes.begin() + 1;
        for (size_t failing = 1; failing <= writes.size(); ++failing) {
            prepare();
            const Tree before = ReadTreeBelow(HKEY_CURRENT_USER, L"");
            size_t seen = 0;
            platform.failWhen = [&](const RegCall& c) { return isWrite(c) && ++seen == failing; };
            const HRESULT hr = Apply(body, true);
            platform.failWhen = nullptr;
            const RegCall& failed = writes[failing - 1];
            const std::string what = (populated ? "populated, " : "empty, ") + failed.function + " " +
                                     Narrow(failed.path) + " (" + std::to_string(failing) + ")";
            EXPECT_EQ(hr,
                      failed.function == "RegCreateKeyExW" ? DISP_E_EXCEPTION : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
                << what;
            const bool pastForceRemove = failing >= classWrite;
            Tree expected;
            for (const std::wstring& line : before) {
                const bool inClassKey = line.compare(2, classPath.size(), classPath) == 0 &&
                                        (line.size() == classPath.size() + 2 || line[classPath.size() + 2] == L'\\' ||
                                         line[classPath.size() + 2] == L'|');
                if (!(pastForceRemove && inClassKey)) expected.push_back(line);
            }
            if (pastForceRemove && !populated) expected.push_back(L"K " + sandbox.path(L"CLSID"));
            const Tree after = ReadTreeBelow(HKEY_CURRENT_USER, L"");
            EXPECT_EQ(after, Sorted(expected)) << what << ":\n" << Difference(Sorted(expected), after);
        }
    }
}

TEST_F(RegistrarWalk, RootAndTextFailuresWriteNothing) {
    const std::pair<const wchar_t*, HRESULT> cases[] = {
        {L"HKXX\r\n{\r\n}", DISP_E_EXCEPTION},
        {L"HKCU NoRemove Software { }", DISP_E_EXCEPTION},
        {L"HKCU", DISP_E_EXCEPTION},
        {L"HKCU { A = s '%UNKNOWN%' }", DISP_E_EXCEPTION},
        {L"HKCU { A = s '100%' }", DISP_E_EXCEPTION},
        {L"HKCU { A = s '%ABCDEFGHIJKLMNOPQRSTUVWXYZ012345%' }", E_FAIL},
    };
    for (const auto& [script, hr] : cases) {
        EXPECT_EQ(ApplyScript(script, true), hr) << script;
        EXPECT_EQ(ApplyScript(script, false), hr) << script;
    }
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(RegistrarWalk, OutOfMemoryWritesNothingAndLeaksNothing) {
    const std::wstring script = sandbox.Script(RealScriptBody());
    // The first allocation is the variable's, the second the preprocessed text's.
    for (int from = 1; from <= 2; ++from) {
        platform.allocations = 0;
        platform.failAllocationsFrom = from;
        {
            ScriptRegistrar registrar(RegistrarSeams{platform, platform, RealModules()});
            const HRESULT added = registrar.AddVariable(L"Module", kModuleVariable);
            const HRESULT applied = registrar.ApplyText(script.c_str(), TRUE);
            EXPECT_EQ(added, from == 1 ? E_OUTOFMEMORY : S_OK) << from;
            EXPECT_EQ(applied, E_OUTOFMEMORY) << from;
        }
        EXPECT_TRUE(platform.liveBlocks.empty()) << from;
    }
    EXPECT_TRUE(platform.calls.empty());
}

// The parse allocates room for the names and data once and the node array as it grows: every
// allocation of a pass failing in turn fails it before its first registry call.
TEST_F(RegistrarWalk, OutOfMemoryWhileParsingWritesNothing) {
    std::wstring body = RealScriptBody();
    // More entries than the first node array holds.
    for (int i = 0; i < 40; ++i) body += L"\r\nExtra" + std::to_wstring(i) + L" = s 'x'";
    const std::wstring script = sandbox.Script(body);
    platform.allocations = 0;
    ASSERT_EQ(ApplyScript(script, false), S_OK);
    // The variable, the preprocessed text, the names and data, the node array and its growth.
    const int needed = platform.allocations;
    ASSERT_GE(needed, 5);
    for (int from = 1; from <= needed; ++from) {
        for (const bool reg : {true, false}) {
            platform.allocations = 0;
            platform.failAllocationsFrom = from;
            platform.calls.clear();
            {
                ScriptRegistrar registrar(RegistrarSeams{platform, platform, RealModules()});
                registrar.AddVariable(L"Module", kModuleVariable);
                EXPECT_EQ(registrar.ApplyText(script.c_str(), reg), E_OUTOFMEMORY) << from;
            }
            EXPECT_TRUE(platform.calls.empty()) << from;
            EXPECT_TRUE(platform.liveBlocks.empty()) << from;
        }
    }
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
}

// A key creation that fails midway: the keys created before it are removed again.
TEST_F(RegistrarWalk, FailedCreationRollsBackTheRegisterPass) {
    sandbox.AddKey(L"Keep", L"foreign");
    const Tree before = sandbox.Dump();
    platform.failWhen = [](const RegCall& c) { return c.function == "RegCreateKeyExW" && c.path == L"Third"; };
    EXPECT_EQ(Apply(L"First = s '1' { Second = s '2' { Third = s '3' } Fourth } Fifth", true), DISP_E_EXCEPTION);
    EXPECT_EQ(sandbox.Dump(), before);
    EXPECT_EQ(platform.CountCalls("RegCreateKeyExW"), 3u) << "nothing after the failed key is created";
}

// The rollback stops where the register pass failed: a value whose entry failed was never
// written by the pass, so a value of that name that was there before stays.
TEST_F(RegistrarWalk, RollbackSparesTheValueOfTheFailedEntry) {
    sandbox.AddKey(L"Holder\\Foreign");
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(L"Holder"), L"Existing", REG_SZ, Utf16Bytes(L"old")),
              ERROR_SUCCESS);
    const Tree before = sandbox.Dump();
    EXPECT_EQ(Apply(L"Holder { val Existing = b '123' }", true), E_FAIL);
    EXPECT_EQ(sandbox.Dump(), before);
}

// A value that cannot be written fails the pass with the registry's error, and the block is
// rolled back.
TEST_F(RegistrarWalk, UnwritableValueFailsTheRegistrationInsteadOfSucceedingAndRollsBack) {
    sandbox.AddKey(L"Keep", L"foreign");
    const Tree before = sandbox.Dump();
    platform.failWhen = [](const RegCall& c) { return c.function == "RegSetValueExW" && c.path == L"Named"; };
    EXPECT_EQ(Apply(L"First = s '1' { Second { val Named = s 'n' } }", true), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(sandbox.Dump(), before);
}

// Another writer rewrites the value an assignment replaces before each of its first five
// queries: the copy kept for the rollback is read within the bounded read's five queries, as
// long as the value does not outgrow every data query, and the rollback puts back the value
// the copy found.
TEST_F(RegistrarWalk, ValueGrownMeanwhileIsKeptWithinTheBoundedRead) {
    const struct {
        const char* name;
        std::size_t factor;  // each rewrite holds this many times the characters of the last
    } cases[] = {
        {"grows by a character", 0},
        {"doubles", 2},
        {"grows tenfold", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.AddKey(L"Holder");
        std::wstring text = L"old";
        int queries = 0;
        platform.failWhen = [&](const RegCall& call) {
            if (call.function != "RegQueryValueExW" || call.path != L"Grown" || ++queries > 5) return false;
            text = c.factor ? std::wstring(text.size() * c.factor, L'x') : text + L"y";
            EXPECT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(L"Holder"), L"Grown", REG_SZ, Utf16Bytes(text)),
                      ERROR_SUCCESS);
            return false;
        };
        EXPECT_EQ(Apply(L"Holder { val Grown = s 'new' }\r\nBad = b '1'", true), E_FAIL);
        platform.failWhen = nullptr;
        EXPECT_LE(queries, 5);
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, sandbox.path(L"Holder"), L"Grown").data, Utf16Bytes(text));
    }
}

// A value that outgrows every data query (each answers ERROR_MORE_DATA) cannot be kept: the pass
// fails with that error before it writes the value, after four data queries, and the value stays.
TEST_F(RegistrarWalk, ValueThatCannotBeKeptFailsThePassBeforeItIsWritten) {
    sandbox.AddKey(L"Holder");
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, sandbox.path(L"Holder"), L"Grown", REG_SZ, Utf16Bytes(L"old")),
              ERROR_SUCCESS);
    const Tree before = sandbox.Dump();
    int queries = 0;
    platform.registryError = ERROR_MORE_DATA;
    platform.failWhen = [&](const RegCall& call) {
        if (call.function != "RegQueryValueExW" || call.path != L"Grown") return false;
        ++queries;
        return queries > 1 && queries <= 20;  // a read that asks more often than that gets the value
    };
    EXPECT_EQ(Apply(L"Holder { val Grown = s 'new' }", true), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    platform.failWhen = nullptr;
    EXPECT_EQ(queries, 5);
    EXPECT_EQ(sandbox.Dump(), before);
}

// A key that can only be opened for reading takes no value: the registry's own refusal.
TEST_F(RegistrarWalk, KeyThatRefusesValuesFailsTheRegistrationWithAccessDeniedNotDispException) {
    sandbox.AddKey(L"ReadOnly\\Foreign");
    const Tree before = sandbox.Dump();
    platform.failWhen = [](const RegCall& c) {
        return c.function == "RegOpenKeyExW" && c.path == L"ReadOnly" && c.access == KEY_ALL_ACCESS;
    };
    EXPECT_EQ(Apply(L"Created = s 'c' ReadOnly = s 'r'", true), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(sandbox.Dump(), before);
}

// Root blocks are applied one after the other; a failure does not undo the blocks before it.
TEST_F(RegistrarWalk, EachRootBlockStandsAlone) {
    EXPECT_EQ(ApplyScript(sandbox.Script(L"First = s '1'") + sandbox.Script(L"Second = b '123'"), true), E_FAIL);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L""), KeyLine(L"First"), SzLine(L"First", L"", L"1")}));
    EXPECT_EQ(ApplyScript(sandbox.Script(L"First = s '1'") + sandbox.Script(L"Second = s '2'"), false), S_OK);
    EXPECT_EQ(sandbox.Dump(), Sorted({KeyLine(L"")}));
}

// The whole text is read before anything is written: a syntax error anywhere, in a later root
// block too, fails either pass before its first registry call.
TEST_F(RegistrarWalk, SyntaxErrorsWriteNothing) {
    const std::wstring valid = L"First = s '1' { val V = s 'v' }\r\nSecond";
    Register(valid);
    const Tree registered = sandbox.Dump();
    std::wstring deep;
    for (int i = 0; i < 70; ++i) deep = L"N { " + deep + L" }";
    const std::pair<const char*, std::wstring> cases[] = {
        {"unknown type letter", sandbox.Script(valid + L" Third = z 'x'")},
        {"backslash in a key name", sandbox.Script(valid + L" Third\\Fourth")},
        {"val without =", sandbox.Script(valid + L" val W s 'x'")},
        {"empty key name", sandbox.Script(valid + L" ''")},
        {"unterminated quote", sandbox.Script(valid + L" Third = s 'x")},
        {"end of text inside a block", sandbox.Script(valid, false)},
        {"unknown root key in a later block", sandbox.Script(valid) + L"HKXX { }"},
        {"missing { in a later block", sandbox.Script(valid) + L"HKCU Software"},
        {"error after a value that fails", sandbox.Script(valid + L" Third = b '123' Fourth = z 'x'")},
        {"quoted token too long", sandbox.Script(valid + L" Q = s '" + std::wstring(4095, L'x') + L"'")},
        {"token too long", sandbox.Script(valid + L" " + std::wstring(4095, L'x'))},
        {"backslash after ForceRemove", sandbox.Script(valid + L" ForceRemove Q\\R")},
        {"backslash after Delete", sandbox.Script(valid + L" Delete Q\\R")},
        {"type name of two letters", sandbox.Script(valid + L" Q = sz 'x'")},
        {"val name too long", sandbox.Script(valid + L" val " + std::wstring(260, L'v') + L" = s 'x'")},
        {"blocks nested too deep", sandbox.Script(valid + L" " + deep)},
    };
    for (const auto& [what, script] : cases) {
        for (const bool reg : {true, false}) {
            platform.calls.clear();
            EXPECT_EQ(ApplyScript(script, reg), DISP_E_EXCEPTION) << what;
            EXPECT_TRUE(platform.calls.empty()) << what << (reg ? ", register" : ", unregister");
            EXPECT_EQ(sandbox.Dump(), registered) << what;
        }
    }
}

}  // namespace
}  // namespace corvane::test
