// The text side of the registrar: variables, preprocessing and tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/registration/registrar/registrar.h"
#include "server/registration/registrar/script_text.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

using registrar::Preprocess;
using registrar::TextBuffer;
using registrar::TokenReader;
using registrar::VariableTable;

TEST(VariableTable, LooksUpWholeNamesIgnoringCaseFirstMatchFirst) {
    FakePlatform platform;
    {
        VariableTable table(platform);
        ASSERT_EQ(table.Add(L"Module", L"first"), S_OK);
        ASSERT_EQ(table.Add(L"MODULE", L"second"), S_OK);
        ASSERT_EQ(table.Add(L"Other", L""), S_OK);
        EXPECT_STREQ(table.Find(L"module", 6), L"first");
        EXPECT_STREQ(table.Find(L"MoDuLe", 6), L"first");
        EXPECT_STREQ(table.Find(L"other", 5), L"");
        EXPECT_EQ(table.Find(L"Modul", 5), nullptr);
        EXPECT_EQ(table.Find(L"Modules", 7), nullptr);
        EXPECT_EQ(table.Find(L"", 0), nullptr);
    }
    EXPECT_TRUE(platform.liveBlocks.empty());
}

TEST(VariableTable, KeepsItsOwnCopies) {
    FakePlatform platform;
    VariableTable table(platform);
    wchar_t name[] = L"Name", text[] = L"text";
    ASSERT_EQ(table.Add(name, text), S_OK);
    name[0] = L'X';
    text[0] = L'X';
    EXPECT_STREQ(table.Find(L"Name", 4), L"text");
}

TEST(VariableTable, FailedCopyAddsNothing) {
    FakePlatform platform;
    VariableTable table(platform);
    ASSERT_EQ(table.Add(L"Kept", L"1"), S_OK);
    platform.failAllocationsFrom = platform.allocations + 1;
    EXPECT_EQ(table.Add(L"Lost", L"2"), E_OUTOFMEMORY);
    platform.failAllocationsFrom = 0;
    EXPECT_EQ(table.Find(L"Lost", 4), nullptr);
    EXPECT_STREQ(table.Find(L"Kept", 4), L"1");
}

struct PreprocessCase {
    const wchar_t* text;
    HRESULT hr;
    const wchar_t* result;  // when hr is S_OK
};

TEST(Preprocess, ReplacesReferencesAndReportsBadOnes) {
    const std::wstring name31(31, L'N'), name32(32, L'N');
    const std::wstring ref31 = L"<%" + name31 + L"%>", ref32 = L"<%" + name32 + L"%>";
    const PreprocessCase cases[] = {
        {L"", S_OK, L""},
        {L"no references", S_OK, L"no references"},
        {L"'%MODULE%'", S_OK, L"'C:\\it''s.dll'"},
        {L"%module%%Module%", S_OK, L"C:\\it''s.dllC:\\it''s.dll"},
        {L"100%% sure", S_OK, L"100% sure"},
        {L"%%MODULE%%", S_OK, L"%MODULE%"},
        {L"%%%%", S_OK, L"%%"},
        {L"[%EMPTY%]", S_OK, L"[]"},
        {ref31.c_str(), S_OK, L"<long>"},
        {ref32.c_str(), E_FAIL, nullptr},
        {L"100%", DISP_E_EXCEPTION, nullptr},
        {L"%%%", DISP_E_EXCEPTION, nullptr},
        {L"%MODULE", DISP_E_EXCEPTION, nullptr},
        {L"%UNKNOWN%", DISP_E_EXCEPTION, nullptr},
        {L"% MODULE%", DISP_E_EXCEPTION, nullptr},
    };
    FakePlatform platform;
    VariableTable variables(platform);
    ASSERT_EQ(variables.Add(L"Module", L"C:\\it''s.dll"), S_OK);
    ASSERT_EQ(variables.Add(L"Empty", L""), S_OK);
    ASSERT_EQ(variables.Add(name31.c_str(), L"long"), S_OK);
    ASSERT_EQ(variables.Add(name32.c_str(), L"never reached"), S_OK);
    for (const PreprocessCase& c : cases) {
        TextBuffer out(platform);
        EXPECT_EQ(Preprocess(c.text, variables, out), c.hr) << c.text;
        if (c.hr == S_OK) {
            EXPECT_STREQ(out.text(), c.result) << c.text;
        }
    }
}

// The buffer grows past its first size when a variable is longer than the reference to it.
TEST(Preprocess, OutOfMemoryWhileGrowing) {
    FakePlatform platform;
    VariableTable variables(platform);
    const std::wstring longText(5000, L'x');
    ASSERT_EQ(variables.Add(L"Long", longText.c_str()), S_OK);
    for (int from : {1, 2}) {
        platform.allocations = 0;
        platform.failAllocationsFrom = from;
        TextBuffer out(platform);
        EXPECT_EQ(Preprocess(L"a %LONG% b", variables, out), E_OUTOFMEMORY) << from;
    }
    platform.failAllocationsFrom = 0;
    TextBuffer out(platform);
    ASSERT_EQ(Preprocess(L"a %LONG% b", variables, out), S_OK);
    EXPECT_EQ(std::wstring(out.text()), L"a " + longText + L" b");
}

// Reads tokens until the first failure; the failure is the last element, as "!" + its code.
std::vector<std::wstring> Tokens(const std::wstring& text) {
    TokenReader reader(text.c_str(), text.size());
    std::vector<std::wstring> out;
    for (;;) {
        const HRESULT hr = reader.Next();
        if (FAILED(hr)) {
            out.push_back(hr == DISP_E_EXCEPTION ? L"!" : L"!other");
            return out;
        }
        out.emplace_back(reader.token(), reader.tokenLength());
    }
}

TEST(TokenReader, SplitsAtWhiteSpaceAndReadsQuotedTokens) {
    using V = std::vector<std::wstring>;
    EXPECT_EQ(Tokens(L"a \tbb\r\n ccc"), (V{L"a", L"bb", L"ccc", L"!"}));
    EXPECT_EQ(Tokens(L"A=s 'x'"), (V{L"A=s", L"x", L"!"}));
    EXPECT_EQ(Tokens(L"{ } ="), (V{L"{", L"}", L"=", L"!"}));
    EXPECT_EQ(Tokens(L"'Stavrel Class'"), (V{L"Stavrel Class", L"!"}));
    EXPECT_EQ(Tokens(L"'it''s' '' ''''"), (V{L"it's", L"", L"'", L"!"}));
    EXPECT_EQ(Tokens(L"'a\r\n\tb'"), (V{L"a\r\n\tb", L"!"}));
    EXPECT_EQ(Tokens(L"don't"), (V{L"don't", L"!"}));
    EXPECT_EQ(Tokens(L"'a'b"), (V{L"a", L"b", L"!"}));
    EXPECT_EQ(Tokens(L"'open"), (V{L"!"}));
    EXPECT_EQ(Tokens(L"x 'open''"), (V{L"x", L"!"}));
    EXPECT_EQ(Tokens(L" \t\r\n"), (V{L"!"}));
    EXPECT_EQ(Tokens(L""), (V{L"!"}));
}

TEST(TokenReader, TokensHoldAtMost4094Characters) {
    using V = std::vector<std::wstring>;
    const std::wstring fits(4094, L'q'), over(4095, L'q');
    EXPECT_EQ(Tokens(L"'" + fits + L"'"), (V{fits, L"!"}));
    EXPECT_EQ(Tokens(L"'" + over + L"'"), (V{L"!"}));
    EXPECT_EQ(Tokens(fits), (V{fits, L"!"}));
    EXPECT_EQ(Tokens(over), (V{L"!"}));
    // Doubled quotes count once.
    const std::wstring quotes(4094, L'\'');
    EXPECT_EQ(Tokens(L"'" + quotes + quotes + L"'"), (V{quotes, L"!"}));
}

}  // namespace
}  // namespace corvane::test
