// The key object where the platform is made to answer otherwise: the exact registry calls of each
// member, registry failures (never errors at the interface), the Vendor warning, null result
// pointers, the environment expansion's answers, and allocation failure at every step.
#include <map>
#include <memory>

#include "keystore/stavrel_fixture.h"

namespace corvane::test {
namespace {

const struct {
    const char* name;
    Getter get;
} kGetters[] = {
    {"ApplicationName", GetApplicationName}, {"KeyName", GetKeyName}, {"Value", GetValue}, {"Vendor", GetVendor},
    {"ExpandedValue", GetExpandedValue},
};

TEST_F(KeyObjectTest, NullResultPointerGivesEPointerBeforeAnyWork) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    ASSERT_EQ(Put(PutValue, L"stored"), S_OK);
    fake_.calls.clear();
    const int allocations = fake_.allocations;
    for (const auto& g : kGetters) EXPECT_EQ(g.get(o(), nullptr), E_POINTER) << g.name;
    EXPECT_EQ(o().CreateKey(nullptr), E_POINTER);
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_EQ(fake_.allocations, allocations);
}

TEST_F(KeyObjectTest, VendorPutWarnsFailsAndChangesNothing) {
    for (const Text& text : {Text(L"Ombrith"), Text(L"Other"), Text(L""), Text()}) {
        SCOPED_TRACE(text ? testing::PrintToString(*text) : "null");
        fake_.boxes.clear();
        fake_.calls.clear();
        EXPECT_EQ(Put(PutVendor, text), E_FAIL);
        ASSERT_EQ(fake_.boxes.size(), 1u);
        EXPECT_EQ(fake_.boxes[0].owner, nullptr);
        EXPECT_EQ(fake_.boxes[0].text, L"You may not change the Vendor property");
        EXPECT_EQ(fake_.boxes[0].caption, L"Corvane");
        EXPECT_EQ(fake_.boxes[0].type, 0x30u);
        EXPECT_TRUE(fake_.calls.empty());
        EXPECT_EQ(Get(GetVendor), Text(L"Ombrith"));
    }
}

// What each member asks of the registry, in order: the access right of an open, the type of a
// set, and nothing for the members that keep to the object.
TEST_F(KeyObjectTest, EachMemberMakesExactlyItsRegistryCalls) {
    struct Step {
        const char* function;
        DWORD access;  // access right of an open or create, type of a set, 0 otherwise
    };
    const std::wstring missing = app_.name() + L"\\missing";
    const struct {
        const char* name;
        std::function<void(IStavrel&)> call;
        std::wstring path;
        std::vector<Step> steps;
    } cases[] = {
        {"Value put",
         [](IStavrel& o) { test::Put(o, PutValue, L"v"); },
         app_.name(),
         {{"RegOpenKeyExW", KEY_SET_VALUE}, {"RegSetValueExW", REG_SZ}, {"RegCloseKey", 0}}},
        {"ExpandableValue put",
         [](IStavrel& o) { test::Put(o, PutExpandableValue, L"%v%"); },
         app_.name(),
         {{"RegOpenKeyExW", KEY_SET_VALUE}, {"RegSetValueExW", REG_EXPAND_SZ}, {"RegCloseKey", 0}}},
        {"Value get",
         [this](IStavrel& o) { test::Get(fake_, o, GetValue); },
         app_.name(),
         {{"RegOpenKeyExW", KEY_QUERY_VALUE}, {"RegQueryValueExW", 0}, {"RegQueryValueExW", 0}, {"RegCloseKey", 0}}},
        {"ExpandedValue get",
         [this](IStavrel& o) { test::Get(fake_, o, GetExpandedValue); },
         app_.name(),
         {{"RegOpenKeyExW", KEY_QUERY_VALUE}, {"RegQueryValueExW", 0}, {"RegQueryValueExW", 0}, {"RegCloseKey", 0}}},
        {"CreateKey, key present",
         [this](IStavrel&) { CreateKey(); },
         app_.name(),
         {{"RegOpenKeyExW", KEY_QUERY_VALUE}, {"RegCloseKey", 0}}},
        {"CreateKey, key missing",
         [&](IStavrel& o) {
             test::Put(o, PutApplicationName, missing);
             CreateKey();
             test::Put(o, PutApplicationName, app_.name());
         },
         missing,
         {{"RegOpenKeyExW", KEY_QUERY_VALUE}, {"RegCreateKeyExW", KEY_CREATE_SUB_KEY}, {"RegCloseKey", 0}}},
        {"names and Vendor",
         [this](IStavrel& o) {
             test::Put(o, PutApplicationName, app_.name());
             test::Put(o, PutKeyName, L"");
             test::Get(fake_, o, GetApplicationName);
             test::Get(fake_, o, GetKeyName);
             test::Get(fake_, o, GetVendor);
             test::Put(o, PutVendor, L"x");
         },
         app_.name(),
         {}},
    };
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.calls.clear();
        c.call(o());
        ASSERT_EQ(fake_.calls.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const RegCall& call = fake_.calls[i];
            EXPECT_EQ(call.function, c.steps[i].function) << i;
            EXPECT_EQ(call.access, c.steps[i].access) << i;
            if (call.function == "RegOpenKeyExW" || call.function == "RegCreateKeyExW") {
                EXPECT_EQ(call.key, HKEY_CURRENT_USER);
                EXPECT_EQ(call.path, L"Software\\Ombrith\\" + c.path);
            } else if (call.function != "RegCloseKey") {
                EXPECT_EQ(call.path, L"");  // the value name: KeyName, empty here
                EXPECT_FALSE(call.nullName);
            }
        }
    }
}

TEST_F(KeyObjectTest, ReadFailingAtAnyRegistryCallGivesNullAndSOk) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    ASSERT_EQ(Put(PutValue, L"stored"), S_OK);
    for (Getter get : {GetValue, GetExpandedValue}) {
        // The open, the size query and the data query.
        for (int failing = 1; failing <= 3; ++failing) {
            SCOPED_TRACE(failing);
            fake_.failRegistryCall = fake_.registryCalls + failing;
            EXPECT_EQ(Get(get), std::nullopt);
            EXPECT_TRUE(fake_.openKeys.empty());
        }
    }
    fake_.failRegistryCall = 0;
    EXPECT_EQ(Get(GetValue), Text(L"stored"));
}

// Another program rewrites the value between the queries of a read. A data query that meets a
// grown value learns the size it needs, and the read asks again into room for four times the
// largest size seen so far (then 16 and 64 times it), four data queries at most; a value that
// shrank is read at once. So a value that at most doubles between two queries is read whole,
// and only one that outgrows each of the four data queries reads as absent.
TEST_F(KeyObjectTest, ValueRewrittenBetweenTheQueriesIsReadAgain) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    // What the other program does after the n-th query of the read (1-based, the size query
    // first): writes a text, deletes the value (the text null), or nothing (no entry).
    using Rewrites = std::map<int, Text>;
    const auto growing = [](int times) {
        Rewrites rewrites;
        for (int n = 1; n <= times; ++n) rewrites[n] = std::wstring(5 * n + 5, L'g');
        return rewrites;
    };
    // After each of the first four queries the value holds `factor` times the bytes it held
    // before it, "short" (12 bytes) first.
    const auto multiplying = [](DWORD factor) {
        Rewrites rewrites;
        DWORD bytes = 12;
        for (int n = 1; n <= 4; ++n) {
            bytes *= factor;
            rewrites[n] = std::wstring(bytes / sizeof(wchar_t) - 1, static_cast<wchar_t>(L'a' + n));
        }
        return rewrites;
    };
    const std::wstring longText(4000, L'L');
    const auto alternating = [&] {
        Rewrites rewrites;
        for (int n = 1; n <= 20; ++n) rewrites[n] = n % 2 ? longText : L"short";
        return rewrites;
    };
    const struct {
        const char* name;
        std::wstring stored;
        Rewrites rewrites;
        Text expected;
        size_t queries;
        // A query (1-based) that fails with ERROR_ACCESS_DENIED; -1: every data query answers
        // ERROR_MORE_DATA, as for a value that keeps outgrowing the room.
        int failingQuery = 0;
    } cases[] = {
        {"unchanged", L"short", {}, L"short", 2},
        {"grows once", L"short", growing(1), std::wstring(10, L'g'), 3},
        {"grows three times", L"short", growing(3), std::wstring(15, L'g'), 3},
        {"grows on every query", L"short", growing(100), std::wstring(15, L'g'), 3},
        {"doubles on every query", L"short", multiplying(2), std::wstring(23, L'c'), 3},
        {"triples on every query", L"short", multiplying(3), std::wstring(53, L'c'), 3},
        {"grows tenfold on every query", L"short", multiplying(10), std::wstring(5999, L'd'), 4},
        {"alternates on every query", L"short", alternating(), L"short", 3},
        {"shrinks", longText, {{1, L"short"}}, L"short", 2},
        {"shrinks, then grows", longText, {{1, L"short"}, {2, longText}}, L"short", 2},
        {"grows, then shrinks", L"short", {{1, longText}, {2, L"tiny"}}, L"tiny", 3},
        {"grows, shrinks, then grows back", L"short", {{1, longText}, {2, L"tiny"}, {3, longText}}, L"tiny", 3},
        {"grows, then goes", L"short", {{1, longText}, {2, std::nullopt}}, std::nullopt, 3},
        {"cannot be read", L"short", {}, std::nullopt, 2, 2},
        {"grows, then cannot be read", L"short", growing(1), std::nullopt, 3, 3},
        {"outgrows every data query", L"short", {}, std::nullopt, 5, -1},
    };
    for (Getter get : {GetValue, GetExpandedValue}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (get == GetValue ? ", Value" : ", ExpandedValue"));
            ASSERT_EQ(Put(PutValue, c.stored), S_OK);
            int queries = 0;
            fake_.afterQuery = [&] {
                const auto rewrite = c.rewrites.find(++queries);
                if (rewrite == c.rewrites.end()) return;
                if (!rewrite->second) {
                    EXPECT_EQ(::RegDeleteKeyValueW(HKEY_CURRENT_USER, path().c_str(), L""), ERROR_SUCCESS);
                } else {
                    EXPECT_EQ(WriteRaw(HKEY_CURRENT_USER, path(), L"", REG_SZ, Utf16Bytes(*rewrite->second)),
                              ERROR_SUCCESS);
                }
            };
            fake_.calls.clear();
            // The open comes first.
            fake_.failRegistryCall = c.failingQuery > 0 ? fake_.registryCalls + 1 + c.failingQuery : 0;
            if (c.failingQuery < 0) {
                fake_.registryError = ERROR_MORE_DATA;
                fake_.failWhen = [&](const RegCall& call) {
                    return call.function == "RegQueryValueExW" && fake_.CountCalls("RegQueryValueExW") > 1;
                };
            }
            EXPECT_EQ(Get(get), c.expected);
            EXPECT_EQ(fake_.CountCalls("RegQueryValueExW"), c.queries);
            fake_.afterQuery = nullptr;
            fake_.failRegistryCall = 0;
            fake_.failWhen = nullptr;
            fake_.registryError = ERROR_ACCESS_DENIED;
        }
    }
}

// A writer empties the value between the size query and the data query: the data query
// delivers no bytes, and the read is absent like that of a value of no data, never an empty text.
TEST_F(KeyObjectTest, ValueEmptiedBetweenTheQueriesReadsAsAbsent) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    for (DWORD type : {REG_SZ, REG_BINARY}) {
        for (Getter get : {GetValue, GetExpandedValue}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (get == GetValue ? ", Value" : ", ExpandedValue"));
            ASSERT_EQ(Put(PutValue, L"abcdefgh"), S_OK);
            int queries = 0;
            fake_.afterQuery = [&] {
                if (++queries == 1) {
                    EXPECT_EQ(WriteRaw(HKEY_CURRENT_USER, path(), L"", type, {}), ERROR_SUCCESS);
                }
            };
            fake_.calls.clear();
            EXPECT_EQ(Get(get), std::nullopt);
            EXPECT_EQ(fake_.CountCalls("RegQueryValueExW"), 2u);
            fake_.afterQuery = nullptr;
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), L"").data.size(), 0u) << "the value held no data";
        }
    }
}

TEST_F(KeyObjectTest, RegistryFailuresAreNotErrors) {
    const struct {
        const char* name;
        std::set<std::string> failing;
        Putter put;
    } puts[] = {
        {"open fails", {"RegOpenKeyExW"}, PutValue},
        {"set fails", {"RegSetValueExW"}, PutExpandableValue},
    };
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    for (const auto& c : puts) {
        SCOPED_TRACE(c.name);
        fake_.failingFunctions = c.failing;
        EXPECT_EQ(Put(c.put, L"new"), S_OK);
        fake_.failingFunctions.clear();
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, path(), L"").status, ERROR_FILE_NOT_FOUND);
    }

    const std::wstring missing = app_.name() + L"\\missing";
    const struct {
        const char* name;
        std::wstring appName;
        std::set<std::string> failing;
        VARIANT_BOOL expected;
    } creates[] = {
        {"open and create fail", missing, {"RegOpenKeyExW", "RegCreateKeyExW"}, VARIANT_FALSE},
        {"open fails, create opens", app_.name(), {"RegOpenKeyExW"}, VARIANT_TRUE},
        {"create fails", missing, {"RegCreateKeyExW"}, VARIANT_FALSE},
    };
    for (const auto& c : creates) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Put(PutApplicationName, c.appName), S_OK);
        fake_.failingFunctions = c.failing;
        EXPECT_EQ(CreateKey(), c.expected);
        fake_.failingFunctions.clear();
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path() + L"\\missing"));
    }
}

// The platform's answers to the expansion: a failure, a text that grows between the calls
// (expanded again, a few times at most), and a text delivered shorter than reported (cut, as
// the platform does past 32K characters with success). Whatever is not whole comes back as
// stored.
TEST_F(KeyObjectTest, ExpansionIsWholeOrTheStoredText) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    ASSERT_EQ(Put(PutExpandableValue, L"%GROWING%"), S_OK);
    std::vector<DWORD> sizes;
    using Expand = std::function<DWORD(LPWSTR, DWORD)>;
    // Fills the buffer with `length` characters and a NUL when they fit; reports `reported`.
    const auto deliver = [](LPWSTR buffer, DWORD size, DWORD length, DWORD reported) {
        if (length < size) {
            std::wmemset(buffer, L'g', length);
            buffer[length] = L'\0';
        }
        return reported;
    };
    const struct {
        const char* name;
        Expand expand;
        Text expected;
        std::vector<DWORD> sizes;
    } cases[] = {
        {"fails", [](LPWSTR, DWORD) -> DWORD { return 0; }, L"%GROWING%", {1024}},
        {"grows twice, then fits",
         [&](LPWSTR buffer, DWORD size) {
             return size < 3000 ? (size == 1024 ? 2000 : 3000) : deliver(buffer, size, 2999, 3000);
         },
         std::wstring(2999, L'g'),
         {1024, 2000, 3000}},
        {"keeps growing", [](LPWSTR, DWORD size) { return size + 1000; }, L"%GROWING%", {1024, 2024, 3024, 4024}},
        {"cut in the first buffer",
         [&](LPWSTR buffer, DWORD size) { return deliver(buffer, size, 500, 800); },
         L"%GROWING%",
         {1024}},
        {"cut in the second buffer",
         [&](LPWSTR buffer, DWORD size) { return size == 1024 ? 5000 : deliver(buffer, size, 4000, 5000); },
         L"%GROWING%",
         {1024, 5000}},
        {"shrinks between the calls",
         [&](LPWSTR buffer, DWORD size) { return size == 1024 ? 5000 : deliver(buffer, size, 4000, 4001); },
         std::wstring(4000, L'g'),
         {1024, 5000}},
        // Then the text is measured as a piece (size 0), which has no place to split.
        {"more than one call delivers", [](LPWSTR, DWORD) -> DWORD { return 40000; }, L"%GROWING%", {1024, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sizes.clear();
        fake_.expand = [&](LPCWSTR, LPWSTR buffer, DWORD size) {
            sizes.push_back(size);
            return c.expand(buffer, size);
        };
        EXPECT_EQ(Get(GetExpandedValue), c.expected);
        EXPECT_EQ(sizes, c.sizes);
    }
}

// A put writes the caller's own string and a get reads into the string it hands out: no copy
// of the value on either side, only the key's path. Data without its NUL costs one copy.
TEST_F(KeyObjectTest, AValueIsAllocatedOncePerGetAndNeverPerPut) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const std::wstring text(100000, L'v');
    const size_t valueBytes = text.size() * sizeof(wchar_t);
    const size_t pathBytes = 1024;  // far more than the path takes
    const auto allocatedBy = [this](const std::function<void()>& call) {
        fake_.allocatedBytes = 0;
        call();
        return fake_.allocatedBytes;
    };
    EXPECT_LT(allocatedBy([&] { EXPECT_EQ(Put(PutExpandableValue, text), S_OK); }), pathBytes);
    const size_t get = allocatedBy([&] { EXPECT_EQ(Get(GetValue), text); });
    EXPECT_GE(get, valueBytes);
    EXPECT_LT(get, valueBytes + pathBytes);
    // Nothing to expand in a text past one call of the expansion: the text read is the result.
    const std::wstring longText(40000, L'w');
    ASSERT_EQ(Put(PutExpandableValue, longText), S_OK);
    EXPECT_LT(allocatedBy([&] { EXPECT_EQ(Get(GetExpandedValue), longText); }),
              longText.size() * sizeof(wchar_t) + pathBytes);
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, path(), L"", REG_BINARY, Utf16Bytes(text, false)), ERROR_SUCCESS);
    EXPECT_LT(allocatedBy([&] { EXPECT_EQ(Get(GetValue), text); }), 2 * valueBytes + pathBytes);
}

// One object on its own platform, so that every run of an operation starts afresh.
struct Rig {
    KeyObjectPlatform fake;
    std::optional<StandaloneStavrel> object;
    Rig() { object.emplace(fake); }
    IStavrel& o() { return *object; }
};

// Allocation failure: each operation is run once to count the allocations it makes, then once
// for every n up to that count with the n-th allocation and all after it failing.
TEST(KeyObjectAllocation, FailureAtEveryStepGivesEOutOfMemoryAndLeavesNothingBehind) {
    RegistrySandbox registry;
    ScopedAppKey app;
    const std::wstring app2 = app.name() + L"\\missing";
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"v", REG_SZ, Utf16Bytes(L"old")), ERROR_SUCCESS);
    const std::wstring fill(3000, L'f');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVANE_FILL", fill.c_str()));

    // The state every operation but construction starts from: the test's key, KeyName "v".
    const auto ready = [&](Rig& r, const std::wstring& appName) {
        ASSERT_EQ(r.object->Initialize(), S_OK);
        ASSERT_EQ(Put(r.o(), PutApplicationName, appName), S_OK);
        ASSERT_EQ(Put(r.o(), PutKeyName, L"v"), S_OK);
    };
    using Run = std::function<HRESULT(Rig&, BSTR*)>;
    const auto get = [](Getter g) { return Run([g](Rig& r, BSTR* s) { return g(r.o(), s); }); };
    const auto put = [](Putter p) { return Run([p](Rig& r, BSTR*) { return Put(r.o(), p, L"new"); }); };
    const Run createKey = [](Rig& r, BSTR*) {
        VARIANT_BOOL b;
        return r.o().CreateKey(&b);
    };
    const struct {
        const char* name;
        std::function<void(Rig&)> prepare;
        Run run;
        bool givesText;  // the operation hands out a BSTR, which must be null on failure
        Getter field;    // for a put of a name: its get, as the failed put leaves no string
    } operations[] = {
        {"construction", [](Rig&) {}, [](Rig& r, BSTR*) { return r.object->Initialize(); }, false, nullptr},
        {"ApplicationName get", [&](Rig& r) { ready(r, app.name()); }, get(GetApplicationName), true, nullptr},
        {"KeyName get", [&](Rig& r) { ready(r, app.name()); }, get(GetKeyName), true, nullptr},
        {"Vendor get", [&](Rig& r) { ready(r, app.name()); }, get(GetVendor), true, nullptr},
        {"ApplicationName put", [&](Rig& r) { ready(r, app.name()); }, put(PutApplicationName), false,
         GetApplicationName},
        {"KeyName put", [&](Rig& r) { ready(r, app.name()); }, put(PutKeyName), false, GetKeyName},
        {"Value put", [&](Rig& r) { ready(r, app.name()); }, put(PutValue), false, nullptr},
        {"ExpandableValue put", [&](Rig& r) { ready(r, app.name()); }, put(PutExpandableValue), false, nullptr},
        {"Value get", [&](Rig& r) { ready(r, app.name()); }, get(GetValue), true, nullptr},
        {"ExpandedValue get", [&](Rig& r) { ready(r, app.name()); }, get(GetExpandedValue), true, nullptr},
        {"ExpandedValue get, long expansion",
         [&](Rig& r) {
             ready(r, app.name());
             ASSERT_EQ(Put(r.o(), PutKeyName, L"long"), S_OK);
         },
         get(GetExpandedValue), true, nullptr},
        {"ExpandedValue get, in pieces",
         [&](Rig& r) {
             ready(r, app.name());
             ASSERT_EQ(Put(r.o(), PutKeyName, L"pieces"), S_OK);
         },
         get(GetExpandedValue), true, nullptr},
        {"Value get, data without its NUL",
         [&](Rig& r) {
             ready(r, app.name());
             ASSERT_EQ(Put(r.o(), PutKeyName, L"binary"), S_OK);
         },
         get(GetValue), true, nullptr},
        {"Value get, grown between the queries",
         [&](Rig& r) {
             ready(r, app.name());
             ASSERT_EQ(Put(r.o(), PutKeyName, L"growing"), S_OK);
             ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"growing", REG_SZ, Utf16Bytes(L"short")),
                       ERROR_SUCCESS);
             r.fake.afterQuery = [&app, first = true]() mutable {
                 if (first) WriteRaw(HKEY_CURRENT_USER, app.path(), L"growing", REG_SZ, Utf16Bytes(L"much longer"));
                 first = false;
             };
         },
         get(GetValue), true, nullptr},
        {"ExpandedValue get, expansion fails",
         [&](Rig& r) {
             ready(r, app.name());
             r.fake.expand = [](LPCWSTR, LPWSTR, DWORD) -> DWORD { return 0; };
         },
         get(GetExpandedValue), true, nullptr},
        {"CreateKey, key present", [&](Rig& r) { ready(r, app.name()); }, createKey, false, nullptr},
        {"CreateKey, key missing",
         [&](Rig& r) {
             DeleteTree(HKEY_CURRENT_USER, L"Software\\Ombrith\\" + app2);
             ready(r, app2);
         },
         createKey, false, nullptr},
    };
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"long", REG_EXPAND_SZ, Utf16Bytes(L"%CORVANE_FILL%")),
              ERROR_SUCCESS);
    // Past one call of the expansion: a split in a gap that must be asked about, a piece too
    // long once expanded, then the result.
    const std::wstring pieces = std::wstring(20000, L'x') + L"%CORVANE_FILL% " + std::wstring(15000, L'p') +
                                L"%CORVANE_FILL%";
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"pieces", REG_EXPAND_SZ, Utf16Bytes(pieces)), ERROR_SUCCESS);
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"binary", REG_BINARY, Utf16Bytes(L"abc", false)), ERROR_SUCCESS);

    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        int reached = 0;
        {
            Rig r;
            op.prepare(r);
            const int before = r.fake.allocations;
            BSTR result = nullptr;
            EXPECT_EQ(op.run(r, &result), S_OK);
            TakeBstr(r.fake, result);
            reached = r.fake.allocations - before;
        }
        EXPECT_GT(reached, 0);
        for (int n = 1; n <= reached; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, app.path(), L"v", REG_SZ, Utf16Bytes(L"old")), ERROR_SUCCESS);
            auto r = std::make_unique<Rig>();
            op.prepare(*r);
            r->fake.calls.clear();
            r->fake.failAllocationsFrom = r->fake.allocations + n;
            BSTR result = reinterpret_cast<BSTR>(r.get());
            EXPECT_EQ(op.run(*r, &result), E_OUTOFMEMORY);
            if (op.givesText) {
                EXPECT_EQ(result, nullptr);
            }
            EXPECT_NE(r->fake.callsAtFailedAllocation, KeyObjectPlatform::kNoFailure);
            EXPECT_FALSE(r->fake.CalledAfterFailedAllocation());
            EXPECT_FALSE(r->fake.WroteRegistry());
            EXPECT_TRUE(r->fake.openKeys.empty());
            r->fake.failAllocationsFrom = 0;
            if (op.field) {
                EXPECT_EQ(Get(r->fake, r->o(), op.field), std::nullopt);
            }
            r->object.reset();
            EXPECT_TRUE(r->fake.liveBlocks.empty()) << r->fake.liveBlocks.size() << " block(s) leaked";
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, app.path(), L"v").data, Utf16Bytes(L"old"));
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Ombrith\\" + app2));
        }
    }
    ::SetEnvironmentVariableW(L"CORVANE_FILL", nullptr);
}

}  // namespace
}  // namespace corvane::test
