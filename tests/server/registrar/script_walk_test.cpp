// The block walk on the real registry, in a sandbox key under HKCU: the module's script, the
// grammar, the failures and their rollback, value data and the deletion rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox_key.h"
#include "server/registrar/registrar.h"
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

TEST_F(RegistrarWalk, ModuleScriptWritesItsEntriesAndUnregisteringLeavesOnlyClsid) {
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

TEST_F(RegistrarWalk, UnregisteringWhatIsNotThereChangesNothing) {
    sandbox.AddKey(L"CLSID\\{00000000-0000-0000-0000-000000000001}", L"Another class");
    const Tree before = sandbox.Dump();
    EXPECT_EQ(Apply(RealScriptBody(), false), S_OK);
    EXPECT_EQ(sandbox.Dump(), before);
    EXPECT_EQ(platform.CountCalls("RegDeleteKeyW") + platform.CountCalls("RegDeleteValueW"), 0u);
}

// A key of the script that still holds subkeys the script does not name stays, with them; a
// foreign subkey that has the key's own name is no exception.
TEST_F(RegistrarWalk, UnregisteringLeavesKeysWithForeignSubkeys) {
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
// overwrites or deletes that key. Either pass ends at it with DISP_E_EXCEPTION, before any call
// for it, and the rollback removes what the register pass wrote before it.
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

// In the register pass a Delete entry ends where the unregister pass ends it: its assignment
// and nested block are read, and nothing of them is written (so its data is never converted,
// and odd binary text there is no error).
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

// Each failure of the register pass, placed after keys it created at several levels.
struct FailureCase {
    const char* what;
    std::wstring piece;
    HRESULT hr;
    bool closed = true;
};

TEST_F(RegistrarWalk, FailuresReturnTheirResultAndRollBack) {
    std::wstring deep;
    for (int i = 0; i < 70; ++i) deep += L"N { ";
    const FailureCase cases[] = {
        {"unterminated quote", L"Q = s 'abc", DISP_E_EXCEPTION},
        {"quoted token too long", L"Q = s '" + std::wstring(4095, L'x') + L"'", DISP_E_EXCEPTION},
        {"token too long", std::wstring(4095, L'x'), DISP_E_EXCEPTION},
        {"end of text inside a block", L"Q = s 'x' { R", DISP_E_EXCEPTION, false},
        {"backslash in a key name", L"Q\\R = s 'x'", DISP_E_EXCEPTION},
        {"backslash after ForceRemove", L"ForceRemove Q\\R", DISP_E_EXCEPTION},
        {"backslash after Delete", L"Delete Q\\R", DISP_E_EXCEPTION},
        {"unknown type letter", L"Q = z 'x'", DISP_E_EXCEPTION},
        {"type name of two letters", L"Q = sz 'x'", DISP_E_EXCEPTION},
        {"val without =", L"val V s 'x'", DISP_E_EXCEPTION},
        {"val name too long", L"val " + std::wstring(260, L'v') + L" = s 'x'", DISP_E_EXCEPTION},
        {"key the registry refuses", std::wstring(300, L'k') + L" = s 'x'", DISP_E_EXCEPTION},
        {"binary of odd length", L"Q = b '123'", E_FAIL},
        {"named binary of odd length", L"val V = b 'F'", E_FAIL},
        {"number that is no number", L"Q = d 'many'", DISP_E_TYPEMISMATCH},
        {"number too big", L"val V = d '4294967296'", DISP_E_OVERFLOW},
        {"blocks nested too deep", deep, DISP_E_EXCEPTION},
    };
    sandbox.AddKey(L"Keep", L"foreign");
    const Tree before = sandbox.Dump();
    for (const FailureCase& c : cases) {
        const std::wstring body = L"Before = s 'b' { Inner { val V = s 'v' } }\r\nOuter = s 'o'\r\n{\r\nMid\r\n{\r\n"
                                  L"val M = s 'm'\r\n" +
                                  c.piece + (c.closed ? L"\r\n}\r\n}" : L"");
        EXPECT_EQ(ApplyScript(sandbox.Script(body, c.closed), true), c.hr) << c.what;
        EXPECT_EQ(sandbox.Dump(), before) << c.what;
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
TEST_F(RegistrarWalk, FailedCreationRollsBackTheBlock) {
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
TEST_F(RegistrarWalk, FailedValueWriteFailsThePassAndRollsBack) {
    sandbox.AddKey(L"Keep", L"foreign");
    const Tree before = sandbox.Dump();
    platform.failWhen = [](const RegCall& c) { return c.function == "RegSetValueExW" && c.path == L"Named"; };
    EXPECT_EQ(Apply(L"First = s '1' { Second { val Named = s 'n' } }", true), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(sandbox.Dump(), before);
}

// A key that can only be opened for reading takes no value: the registry's own refusal.
TEST_F(RegistrarWalk, ReadOnlyKeyFailsThePassWithAccessDenied) {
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
