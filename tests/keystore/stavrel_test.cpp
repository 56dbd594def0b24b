// The key object against the real registry: the bytes it stores, the bytes it reads back, the
// keys it names and creates, and the expansion of environment-variable references.
#include <cstring>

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

std::wstring Letters(size_t length, wchar_t first = L'a') {
    std::wstring text(length, L'\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<wchar_t>(first + i % 26);
    return text;
}

// A plain wide string passed where a BSTR is declared: the four bytes before its text hold
// whatever the caller's memory holds, here `prefix`.
class PlainString {
public:
    PlainString(const std::wstring& text, UINT32 prefix) : storage_(2 + text.size() + 1, L'\0') {
        std::memcpy(storage_.data(), &prefix, sizeof(prefix));
        std::copy(text.begin(), text.end(), storage_.begin() + 2);
    }
    BSTR get() { return reinterpret_cast<BSTR>(storage_.data() + 2); }

private:
    std::vector<wchar_t> storage_;
};

// An environment variable set for one test.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        EXPECT_TRUE(::SetEnvironmentVariableW(name, value.c_str()));
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

TEST(KeyObject, WritesAbcAsRegSz) {
    RegistrySandbox registry;
    ScopedAppKey app;
    StandaloneStavrel o;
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
        StandaloneStavrel o(fake);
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

// A put takes the caller's text up to its first NUL whatever the length prefix says, so that a
// plain wide string passed as a BSTR is neither cut nor read beyond its end.
TEST_F(KeyObjectTest, PutsTakeAPlainWideStringUpToItsFirstNul) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const struct {
        std::wstring text;
        UINT32 prefix;  // bytes, as a BSTR's length prefix would count them
        std::wstring expected;
    } cases[] = {
        {L"abcdef", 4, L"abcdef"},
        {L"abcdef", 0, L"abcdef"},
        {WithNuls(L"abc\0def", 7), 14, L"abc"},
        {WithNuls(L"abc\0def", 7), 1000, L"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " prefix " + std::to_string(c.prefix));
        for (Putter put : {PutValue, PutExpandableValue}) {
            PlainString text(c.text, c.prefix);
            ASSERT_EQ(put(o(), text.get()), S_OK);
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), L"").data, Utf16Bytes(c.expected));
        }
        PlainString keyName(c.text, c.prefix);
        ASSERT_EQ(o().put_KeyName(keyName.get()), S_OK);
        EXPECT_EQ(Get(GetKeyName), c.expected);
        PlainString appName(c.text, c.prefix);
        ASSERT_EQ(o().put_ApplicationName(appName.get()), S_OK);
        EXPECT_EQ(Get(GetApplicationName), c.expected);
        ASSERT_EQ(Put(PutApplicationName, app_.name()), S_OK);
        ASSERT_EQ(Put(PutKeyName, L""), S_OK);
    }
}

// The scans for the first NUL go by aligned blocks: every length around a block, from every
// alignment, on the way in (a caller's text) and on the way out (data read).
TEST_F(KeyObjectTest, TextsStopAtTheirFirstNulAtEveryLengthAndAlignment) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= 40; ++length) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", length " + std::to_string(length));
            std::vector<wchar_t> buffer(offset + length + 20, L'z');
            const std::wstring text = Letters(length);
            std::copy(text.begin(), text.end(), buffer.begin() + offset);
            buffer[offset + length] = L'\0';
            buffer.back() = L'\0';
            ASSERT_EQ(o().put_Value(reinterpret_cast<BSTR>(buffer.data() + offset)), S_OK);
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), L"").data, Utf16Bytes(text));
            EXPECT_EQ(Get(GetValue), text);
        }
    }
    for (size_t nul = 0; nul <= 40; ++nul) {
        SCOPED_TRACE("stored NUL at " + std::to_string(nul));
        std::wstring stored = Letters(41);
        stored[nul] = L'\0';
        ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, path(), L"", REG_BINARY, Utf16Bytes(stored, false)), ERROR_SUCCESS);
        EXPECT_EQ(Get(GetValue), stored.substr(0, nul));
    }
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

// `name` followed by levels of `length` characters each, separated by backslashes, until the
// whole application name has `total` characters (the last level shorter where it must be).
std::wstring Deeper(std::wstring name, size_t length, size_t total) {
    for (wchar_t c = L'a'; name.size() + 1 < total; c = c == L'z' ? L'a' : static_cast<wchar_t>(c + 1))
        name += L"\\" + std::wstring(std::min(length, total - name.size() - 1), c);
    return name;
}

// The registry takes at most 32 levels in one call, each key name at most 255 characters:
// Software, Ombrith and 30 levels of the application name. Up to those limits a name works.
TEST_F(KeyObjectTest, ApplicationNameWithinTheRegistryLimitsNamesItsKey) {
    const std::wstring longest(255, L'n');
    std::wstring thirtyLevels = app_.name();
    for (int level = 2; level <= 30; ++level) thirtyLevels += L"\\" + longest;
    const std::wstring cases[] = {app_.name() + L"\\" + longest, thirtyLevels};
    for (const std::wstring& appName : cases) {
        SCOPED_TRACE(appName.size());
        ASSERT_EQ(Put(PutApplicationName, appName), S_OK);
        EXPECT_EQ(CreateKey(), VARIANT_TRUE);
        EXPECT_EQ(Put(PutValue, L"stored"), S_OK);
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, L"Software\\Ombrith\\" + appName, L"").data, Utf16Bytes(L"stored"));
        EXPECT_EQ(Get(GetValue), Text(L"stored"));
        EXPECT_EQ(Get(GetExpandedValue), Text(L"stored"));
    }
}

// Past those limits the registry would refuse the path or cut it, and a cut path names another
// key. Such a name is refused before any registry call: CreateKey answers False, a write stores
// nothing and a read finds nothing, wherever a cut would have led.
TEST_F(KeyObjectTest, ApplicationNamePastTheRegistryLimitsNamesNoKey) {
    // The first 32,766 characters of the path, where Wine cuts it: P, which exists already.
    const std::wstring p = Deeper(app_.name(), 250, 32766 - std::wcslen(L"Software\\Ombrith\\"));
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, L"Software\\Ombrith\\" + p, L"other", REG_SZ, Utf16Bytes(L"kept")),
              ERROR_SUCCESS);
    std::wstring thirtyOneLevels = app_.name();
    for (int level = 2; level <= 31; ++level) thirtyOneLevels += L"\\n";
    const struct {
        const char* name;
        std::wstring appName;
    } cases[] = {
        {"a key name of 256 characters", app_.name() + L"\\" + std::wstring(256, L'n')},
        {"31 levels", thirtyOneLevels},
        {"P\\AppOne", p + L"\\AppOne"},
        {"P\\AppTwo", p + L"\\AppTwo"},
        {"cut in the middle of a key name", app_.name() + L"\\" + std::wstring(40000, L'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Put(PutApplicationName, c.appName), S_OK);
        ASSERT_EQ(Get(GetApplicationName), c.appName);
        fake_.calls.clear();
        EXPECT_EQ(CreateKey(), VARIANT_FALSE);
        EXPECT_EQ(Put(PutValue, L"lost"), S_OK);
        EXPECT_EQ(Put(PutExpandableValue, L"lost"), S_OK);
        EXPECT_EQ(Get(GetValue), std::nullopt);
        EXPECT_EQ(Get(GetExpandedValue), std::nullopt);
        EXPECT_TRUE(fake_.calls.empty());
    }
    // Nothing landed in P, nor anywhere on the way to it: each key from Software\Ombrith down
    // holds only the next one, and P only its own value. (Walked level by level: P is too deep
    // for a recursive dump.)
    std::wstring level = L"Software\\Ombrith";
    for (size_t at = 0; at != std::wstring::npos;) {
        const size_t next = p.find(L'\\', at);
        const bool last = next == std::wstring::npos;
        SCOPED_TRACE(level.size());
        EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER, level), std::vector<std::wstring>{p.substr(at, next - at)});
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, level, L"").status, ERROR_FILE_NOT_FOUND);
        level += L"\\" + p.substr(at, next - at);
        at = last ? next : next + 1;
    }
    EXPECT_EQ(ReadTreeBelow(HKEY_CURRENT_USER, level), (Tree{KeyLine(L""), SzLine(L"", L"other", L"kept")}));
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

// Each "%name%" of `values` replaced by its value, as the platform would if it took any length.
std::wstring Replaced(std::wstring text, const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    for (const auto& [name, value] : values) {
        const std::wstring reference = L"%" + name + L"%";
        for (size_t at = text.find(reference); at != std::wstring::npos; at = text.find(reference, at + value.size()))
            text.replace(at, reference.size(), value);
    }
    return text;
}

std::wstring Repeated(const std::wstring& part, size_t times) {
    std::wstring text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

// ExpandEnvironmentStringsW takes and delivers at most 32K characters per call and cuts
// longer texts with success. Longer texts come back whole (expanded in pieces) or, where the
// whole expansion cannot be had, exactly as stored: never cut.
TEST_F(KeyObjectTest, ExpandedValueOfALongTextIsWholeOrAsStored) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const std::wstring v = L"<value>";
    const std::wstring big(20000, L'B');
    const std::wstring five(5000, L'F');
    const ScopedVariable vars[] = {{L"CORVANE_V", v},
                                   {L"CORVANE_BIG", big},
                                   {L"CORVANE_FIVE", five},
                                   {L"CORVANE_HUGE", std::wstring(40000, L'H')},
                                   {L"CORVANE_NAMED", L"n"}};
    const std::vector<std::pair<std::wstring, std::wstring>> values = {{L"CORVANE_V", v},
                                                                       {L"CORVANE_BIG", big},
                                                                       {L"CORVANE_FIVE", five}};
    const std::wstring ref = L"%CORVANE_V%";
    const std::wstring a40k = Letters(40000);
    struct Case {
        std::string name;
        std::wstring text;
        bool whole;  // expanded whole, or else as stored
    };
    std::vector<Case> cases = {
        {"40,000 characters, one reference first", ref + a40k, true},
        {"40,000 characters, one reference in the middle", a40k.substr(0, 20000) + ref + a40k.substr(20000), true},
        {"40,000 characters, one reference last", a40k + ref, true},
        {"1 MB without references", Letters(512 * 1024), true},
        {"1 MB, a reference every 1000 characters", Repeated(Letters(989) + ref, 530), true},
        {"pieces too long once expanded", Repeated(Letters(3000) + L"%CORVANE_FIVE%", 12), true},
        {"short, too long once expanded, a gap between", L"%CORVANE_BIG% %CORVANE_BIG%", true},
        {"short, too long once expanded, no gap", L"%CORVANE_BIG%%CORVANE_BIG%", true},
        {"a value longer than one call delivers", L"%CORVANE_HUGE%", false},
        {"unknown names between references", Letters(32000) + Repeated(ref + L"CORVANE_UNKNOWN", 3000), true},
        {"variables' names between references", Letters(32000) + Repeated(ref + L"CORVANE_NAMED", 3000), false},
    };
    // References around the end of the first piece (32,765 characters).
    for (size_t at = 32750; at <= 32770; ++at)
        cases.push_back({"reference at " + std::to_string(at), a40k.substr(0, at) + ref + a40k.substr(at), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Put(PutExpandableValue, c.text), S_OK);
        fake_.longestExpansion = 0;
        const Text expanded = Get(GetExpandedValue);
        ASSERT_TRUE(expanded.has_value());
        EXPECT_EQ(expanded->size(), c.whole ? Replaced(c.text, values).size() : c.text.size());
        EXPECT_TRUE(*expanded == (c.whole ? Replaced(c.text, values) : c.text));
        EXPECT_LE(fake_.longestExpansion, 32765u) << "more than one call takes";
    }
}

// References side by side, with no text between them, in a text whose expansion is too long
// for one call: the place between two of them is a safe end of a piece. Each text is made of
// parts that the platform expands one at a time for the reference.
TEST_F(KeyObjectTest, ExpandedValueOfLongTextWithAdjacentReferencesIsWhole) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const ScopedVariable vars[] = {{L"CORVANE_V", L"<value>"}, {L"CORVANE_BIG", std::wstring(20000, L'B')}};
    const auto repeated = [](std::vector<std::wstring> parts, const std::wstring& part, size_t length) {
        for (size_t total = 0; total < length; total += part.size()) parts.push_back(part);
        return parts;
    };
    const struct {
        const char* name;
        std::vector<std::wstring> parts;
    } cases[] = {
        {"two long references", {L"%CORVANE_BIG%", L"%CORVANE_BIG%"}},
        {"70,000 characters of references", repeated({}, L"%CORVANE_V%", 70000)},
        {"40,000 characters of signs, then a reference", repeated({}, L"%%", 40000)},
        {"references with unknown names between", repeated({}, L"%CORVANE_V%CORVANE_UNSET", 70000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> parts = c.parts;
        if (parts.back() == L"%%") parts.push_back(L"%CORVANE_V%");
        std::wstring text, reference;
        for (const std::wstring& part : parts) {
            text += part;
            std::wstring out(part.size() + 64, L'\0');
            const DWORD needed = ::ExpandEnvironmentStringsW(part.c_str(), out.data(), static_cast<DWORD>(out.size()));
            ASSERT_GT(needed, 0u);
            if (needed > out.size()) {
                out.assign(needed, L'\0');
                ASSERT_EQ(::ExpandEnvironmentStringsW(part.c_str(), out.data(), needed), needed);
            }
            reference.append(out.c_str(), needed - 1);
        }
        ASSERT_GT(reference.size(), 32766u);
        ASSERT_EQ(Put(PutExpandableValue, text), S_OK);
        fake_.longestExpansion = 0;
        const Text expanded = Get(GetExpandedValue);
        ASSERT_TRUE(expanded.has_value());
        EXPECT_EQ(expanded->size(), reference.size());
        EXPECT_TRUE(*expanded == reference);
        EXPECT_LE(fake_.longestExpansion, 32765u) << "more than one call takes";
    }
}

}  // namespace
}  // namespace corvane::test
