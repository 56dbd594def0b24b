// The key object against the real registry: the bytes it stores, the bytes it reads back, the
// keys it names and creates, and the expansion of environment-variable references.
#include "keystore/stavrel_fixture.h"

namespace corvane::test {
namespace {

std::vector<BYTE> Concat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::wstring WithNuls(const wchar_t* text, size_t length) { return std::wstring(text, length); }

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

TEST(KeyObject, WritesAbcAsRegSz) {
    RegistrySandbox registry;
    ScopedAppKey app;
    TestStavrel o;
    ASSERT_EQ(o.Initialize(), S_OK);
    UniqueBstr name(::SysAllocString(app.name().c_str()));
    ASSERT_EQ(o.put_ApplicationName(name.get()), S_OK);
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(o.CreateKey(&created), S_OK);
    EXPECT_EQ(created, VARIANT_TRUE);
    UniqueBstr abc(::SysAllocString(L"abc"));
    ASSERT_EQ(o.put_Value(abc.get()), S_OK);
    RawValue v = ReadRaw(HKEY_CURRENT_USER, app.path(), L"");
    ASSERT_EQ(v.status, ERROR_SUCCESS);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, (std::vector<BYTE>{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
}

TEST(KeyObject, NewObjectHoldsInitialTextsAndTouchesNoRegistry) {
    KeyObjectPlatform fake;
    {
        TestStavrel o(fake);
        ASSERT_EQ(o.Initialize(), S_OK);
        EXPECT_EQ(Get(fake, o, GetVendor), Text(L"Ombrith"));
        // Allocated empty strings, not null.
        EXPECT_EQ(Get(fake, o, GetApplicationName), Text(L""));
        EXPECT_EQ(Get(fake, o, GetKeyName), Text(L""));
    }
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fake.liveBlocks.empty());
}

TEST_F(KeyObjectTest, PutsStoreTheTextWithOneNul) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const std::vector<BYTE> abc{0x61, 0, 0x62, 0, 0x63, 0, 0, 0};
    const struct {
        const char* name;
        Putter put;
        Text text;
        DWORD type;
        std::vector<BYTE> bytes;
        Text readBack;
    } cases[] = {
        {"abc through Value", PutValue, L"abc", REG_SZ, abc, L"abc"},
        {"abc through ExpandableValue", PutExpandableValue, L"abc", REG_EXPAND_SZ, abc, L"abc"},
        {"empty text", PutValue, L"", REG_SZ, {0, 0}, L""},
        {"null text", PutExpandableValue, std::nullopt, REG_EXPAND_SZ, {0, 0}, L""},
        {"embedded NUL", PutValue, WithNuls(L"ab\0cd", 5), REG_SZ, {0x61, 0, 0x62, 0, 0, 0}, L"ab"},
        {"beyond ASCII", PutValue, L"\u00e9\u4e2d", REG_SZ, {0xe9, 0, 0x2d, 0x4e, 0, 0}, L"\u00e9\u4e2d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring valueName = ToWide(c.name);
        ASSERT_EQ(Put(PutKeyName, valueName), S_OK);
        EXPECT_EQ(Put(c.put, c.text), S_OK);
        const RawValue raw = ReadRaw(HKEY_CURRENT_USER, path(), valueName.c_str());
        ASSERT_EQ(raw.status, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, c.type);
        EXPECT_EQ(raw.data, c.bytes);
        EXPECT_EQ(Get(GetValue), c.readBack);
    }
}

TEST_F(KeyObjectTest, ReadsStoredBytesAsTextUpToTheFirstNul) {
    const std::vector<BYTE> abcNoNul = Utf16Bytes(L"abc", false);
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
        Text expected;
    } cases[] = {
        {"zero bytes", REG_SZ, {}, std::nullopt},
        {"zero bytes binary", REG_BINARY, {}, std::nullopt},
        {"no terminating NUL", REG_BINARY, abcNoNul, L"abc"},
        {"embedded NUL", REG_SZ, Utf16Bytes(WithNuls(L"ab\0cd", 5)), L"ab"},
        {"odd length", REG_BINARY, Concat(abcNoNul, {0x64}), L"abc"},
        {"one byte", REG_BINARY, {0x41}, L""},
        {"REG_DWORD 65", REG_DWORD, {0x41, 0, 0, 0}, L"A"},
        {"REG_MULTI_SZ", REG_MULTI_SZ, Utf16Bytes(WithNuls(L"one\0two\0", 8)), L"one"},
        {"only a NUL", REG_SZ, {0, 0}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring valueName = ToWide(c.name);
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, path(), valueName.c_str(), c.type, c.bytes), ERROR_SUCCESS);
        // The registry must hold exactly these bytes, or the case shows nothing.
        ASSERT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), valueName.c_str()).data, c.bytes);
        ASSERT_EQ(Put(PutKeyName, valueName), S_OK);
        EXPECT_EQ(Get(GetValue), c.expected);
        EXPECT_EQ(Get(GetExpandedValue), c.expected);
    }
    ASSERT_EQ(Put(PutKeyName, L"missing"), S_OK);
    EXPECT_EQ(Get(GetValue), std::nullopt);
    EXPECT_EQ(Get(GetExpandedValue), std::nullopt);
}

TEST_F(KeyObjectTest, LongTextRoundTripsWhole) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    std::wstring text;
    for (int i = 0; i < 5000; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
    EXPECT_EQ(Put(PutValue, text), S_OK);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), L"").data, Utf16Bytes(text));
    EXPECT_EQ(Get(GetValue), text);
    EXPECT_EQ(Get(GetExpandedValue), text);
}

TEST_F(KeyObjectTest, SeparatorsInApplicationNameNameADeeperKey) {
    const std::wstring appName = app_.name() + L"\\A\\B";
    ASSERT_EQ(Put(PutApplicationName, appName), S_OK);
    // One call creates <name>, A and B.
    EXPECT_EQ(CreateKey(), VARIANT_TRUE);
    EXPECT_EQ(Put(PutValue, L"deep"), S_OK);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path() + L"\\A\\B", L"").data, Utf16Bytes(L"deep"));
    EXPECT_EQ(Get(GetValue), Text(L"deep"));
    for (const RegCall& call : fake_.calls) {
        if (call.function == "RegOpenKeyExW" || call.function == "RegCreateKeyExW") {
            EXPECT_EQ(call.path, L"Software\\Ombrith\\" + appName) << call.function;
        }
    }
}

TEST_F(KeyObjectTest, ApplicationNameStopsAtAnEmbeddedNul) {
    ASSERT_EQ(Put(PutApplicationName, app_.name() + WithNuls(L"\0junk", 5)), S_OK);
    EXPECT_EQ(Get(GetApplicationName), app_.name());
    EXPECT_EQ(CreateKey(), VARIANT_TRUE);
    ASSERT_FALSE(fake_.calls.empty());
    EXPECT_EQ(fake_.calls.front().path, L"Software\\Ombrith\\" + app_.name());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path()));
}

TEST_F(KeyObjectTest, EmptyOrAbsentApplicationNameNamesTheVendorKey) {
    const std::wstring valueName = app_.name();
    ASSERT_EQ(Put(PutKeyName, valueName), S_OK);
    for (const Text& appName : {Text(), Text(L"")}) {
        SCOPED_TRACE(appName ? "empty" : "absent");
        fake_.calls.clear();
        ASSERT_EQ(Put(PutApplicationName, appName), S_OK);
        EXPECT_EQ(Get(GetApplicationName), appName);
        EXPECT_EQ(CreateKey(), VARIANT_TRUE);
        EXPECT_EQ(Put(PutValue, L"at the vendor key"), S_OK);
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, L"Software\\Ombrith", valueName.c_str()).data,
                  Utf16Bytes(L"at the vendor key"));
        EXPECT_EQ(Get(GetValue), Text(L"at the vendor key"));
        for (const RegCall& call : fake_.calls) {
            if (call.function == "RegOpenKeyExW" || call.function == "RegCreateKeyExW") {
                EXPECT_EQ(call.path, L"Software\\Ombrith\\") << call.function;
            }
        }
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Ombrith", valueName.c_str());
    }
}

TEST_F(KeyObjectTest, EmptyOrAbsentKeyNameNamesTheDefaultValue) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    for (const Text& keyName : {Text(), Text(L"")}) {
        SCOPED_TRACE(keyName ? "empty" : "absent");
        const std::wstring text = keyName ? L"through the empty name" : L"through no name";
        fake_.calls.clear();
        ASSERT_EQ(Put(PutKeyName, keyName), S_OK);
        EXPECT_EQ(Get(GetKeyName), keyName);
        EXPECT_EQ(Put(PutValue, text), S_OK);
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), nullptr).data, Utf16Bytes(text));
        EXPECT_EQ(Get(GetValue), text);
        for (const RegCall& call : fake_.calls) {
            if (call.function == "RegSetValueExW" || call.function == "RegQueryValueExW") {
                EXPECT_EQ(call.nullName, !keyName) << call.function;
            }
        }
    }
}

TEST_F(KeyObjectTest, PutBeforeCreateKeyStoresNothing) {
    EXPECT_EQ(Put(PutValue, L"x"), S_OK);
    EXPECT_EQ(Put(PutExpandableValue, L"%WINDIR%"), S_OK);
    EXPECT_FALSE(fake_.WroteRegistry());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path()));
    // Each read goes to the registry; the text put last is not handed back.
    EXPECT_EQ(Get(GetValue), std::nullopt);
    EXPECT_EQ(Get(GetExpandedValue), std::nullopt);
}

// The fixture's sandbox is a user who has no vendor key at all.
TEST_F(KeyObjectTest, CreateKeyCreatesTheVendorAndApplicationKeysOnce) {
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Ombrith"));
    EXPECT_EQ(CreateKey(), VARIANT_TRUE);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Ombrith"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path()));
    EXPECT_EQ(fake_.CountCalls("RegCreateKeyExW"), 1u);

    // Once the key exists, CreateKey only opens it.
    fake_.calls.clear();
    EXPECT_EQ(CreateKey(), VARIANT_TRUE);
    EXPECT_EQ(fake_.CountCalls("RegCreateKeyExW"), 0u);
    EXPECT_EQ(fake_.CountCalls("RegOpenKeyExW"), 1u);
}

TEST_F(KeyObjectTest, ExpandedValueExpandsReferencesWhateverTheStoredType) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const std::wstring windir = Environment(L"WINDIR");
    ASSERT_FALSE(windir.empty());
    for (Putter put : {PutExpandableValue, PutValue}) {
        SCOPED_TRACE(put == PutValue ? "REG_SZ" : "REG_EXPAND_SZ");
        ASSERT_EQ(Put(put, L"%WINDIR%\\x"), S_OK);
        EXPECT_EQ(Get(GetExpandedValue), windir + L"\\x");
        EXPECT_EQ(Get(GetValue), Text(L"%WINDIR%\\x"));
    }
}

TEST_F(KeyObjectTest, ExpandedValueIsCompleteBeyondTheFirstBuffer) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    std::vector<DWORD> sizes;
    fake_.expand = [&sizes](LPCWSTR text, LPWSTR buffer, DWORD size) {
        sizes.push_back(size);
        return ::ExpandEnvironmentStringsW(text, buffer, size);
    };
    // Expanded lengths around the first buffer of 1024 code units, which holds 1023 and a NUL.
    const struct {
        size_t length;
        std::vector<DWORD> sizes;
    } cases[] = {{1023, {1024}}, {1024, {1024, 1025}}, {5000, {1024, 5001}}};
    ASSERT_EQ(Put(PutExpandableValue, L"<%CORVANE_FILL%>"), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::wstring fill(c.length - 2, L'f');
        ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVANE_FILL", fill.c_str()));
        sizes.clear();
        EXPECT_EQ(Get(GetExpandedValue), L"<" + fill + L">");
        EXPECT_EQ(sizes, c.sizes);
    }
    ::SetEnvironmentVariableW(L"CORVANE_FILL", nullptr);
}

}  // namespace
}  // namespace corvane::test
