// Seeded fuzzing of the registrar: scripts mutated from the module's own (tokens dropped,
// duplicated, swapped and cut short, quotes and braces unbalanced, empty quoted names, Delete
// entries with assignments and blocks, deep nesting) applied to a sandbox: the registrar never
// crashes or leaves a key open, never names a key by an empty name, and never changes the
// sandbox's parent or siblings; the unregister pass on its own leaves the sandbox as it was, a
// script that does not parse writes nothing, a register pass that fails leaves the sandbox as it
// was, and one that succeeds is undone by the unregister pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sandbox_key.h"
#include "server/registration/registrar/registrar.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

constexpr unsigned kSeed = 20250531;
constexpr int kShards = 4;
constexpr int kScriptsPerShard = 500;
constexpr int kMaxMutations = 3;
// Chains of nested keys up to a little past the walk's depth limit, which the body's own
// position (seven blocks down from HKCU) brings within reach.
constexpr int kMaxChain = 60;

// The body of the module's script as tokens, quoted ones with their quotes. NoRemove is taken
// out: it keeps a key at unregistration by design, so a mutation that moves the mark onto a key
// the pass created would make "undone" false for a correct registrar. CLSID then becomes an
// ordinary key of the script. NoRemove has tests of its own.
std::vector<std::wstring> BodyTokens() {
    const std::wstring body = RealScriptBody();
    std::vector<std::wstring> tokens;
    size_t i = body.find_first_not_of(L" \t\r\n");
    while (i != std::wstring::npos) {
        const size_t end = body[i] == L'\'' ? body.find(L'\'', i + 1) + 1 : body.find_first_of(L" \t\r\n", i);
        const std::wstring token = body.substr(i, end - i);
        if (token != L"NoRemove") tokens.push_back(token);
        i = end == std::wstring::npos ? end : body.find_first_not_of(L" \t\r\n", end);
    }
    return tokens;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : rng_(seed) {}

    std::wstring Mutate(std::vector<std::wstring> tokens) {
        const int count = 1 + Below(kMaxMutations);
        for (int i = 0; i < count && !tokens.empty(); ++i) MutateOnce(tokens);
        static const wchar_t* const kSpaces[] = {L" ", L"\r\n", L"\t", L"\r\n\t\t"};
        std::wstring text;
        for (const std::wstring& t : tokens) text += t + kSpaces[Below(4)];
        return text;
    }

private:
    int Below(size_t n) { return static_cast<int>(rng_() % n); }

    void MutateOnce(std::vector<std::wstring>& tokens) {
        const size_t at = Below(tokens.size());
        std::wstring& token = tokens[at];
        switch (Below(10)) {
        case 0: tokens.erase(tokens.begin() + at); break;
        case 1: tokens.insert(tokens.begin() + Below(tokens.size() + 1), std::wstring(token)); break;
        case 2: std::swap(token, tokens[Below(tokens.size())]); break;
        case 3:
            if (token.size() > 1) token.resize(1 + Below(token.size() - 1));
            break;
        case 4: token.insert(Below(token.size() + 1), 1, L'\''); break;
        case 5: {
            const size_t quote = token.find(L'\'');
            if (quote != std::wstring::npos) token.erase(quote, 1);
            break;
        }
        case 6: tokens.insert(tokens.begin() + Below(tokens.size() + 1), Below(2) ? L"{" : L"}"); break;
        case 7:
            if (Below(2))
                token = L"''";
            else
                tokens.insert(tokens.begin() + Below(tokens.size() + 1), L"''");
            break;
        case 8: InsertDelete(tokens, token); break;
        default: Nest(tokens); break;
        }
    }

    // "Delete name [= type data] [{ entries }]", named like a key of the script, a new key or
    // the empty name, its block holding an entry or two of the script or a nested Delete.
    void InsertDelete(std::vector<std::wstring>& tokens, const std::wstring& scriptName) {
        static const wchar_t* const kNames[] = {L"K", L"''", L"ProgID", L"CLSID"};
        static const wchar_t* const kTypes[] = {L"s", L"d", L"b", L"z"};
        static const wchar_t* const kData[] = {L"'x'", L"'7'", L"'0A1'", L"''"};
        std::vector<std::wstring> entry = {L"Delete", Below(3) ? std::wstring(kNames[Below(4)]) : scriptName};
        if (Below(2)) entry.insert(entry.end(), {L"=", kTypes[Below(4)], kData[Below(4)]});
        if (Below(2)) {
            entry.push_back(L"{");
            const size_t from = Below(tokens.size());
            for (size_t i = from; i < std::min(tokens.size(), from + Below(6)); ++i) entry.push_back(tokens[i]);
            if (Below(3) == 0)
                entry.insert(entry.end(), {L"Delete", L"K", L"{", L"val", L"V", L"=", L"s", L"'v'", L"}"});
            entry.push_back(L"}");
        }
        tokens.insert(tokens.begin() + Below(tokens.size() + 1), entry.begin(), entry.end());
    }

    // Wraps a run of tokens in a chain of nested keys.
    void Nest(std::vector<std::wstring>& tokens) {
        const size_t from = Below(tokens.size() + 1);
        const size_t to = from + Below(tokens.size() - from + 1);
        const int depth = 1 + Below(kMaxChain);
        std::vector<std::wstring> open, close;
        for (int i = 0; i < depth; ++i) {
            open.insert(open.end(), {L"N" + std::to_wstring(i % 3), L"{"});
            close.push_back(L"}");
        }
        tokens.insert(tokens.begin() + to, close.begin(), close.end());
        tokens.insert(tokens.begin() + from, open.begin(), open.end());
    }

    std::mt19937 rng_;
};

// The calls that name a key by an empty name, which would reach the key itself.
class EmptyNameCount {
public:
    explicit EmptyNameCount(FakePlatform& platform) {
        platform.failWhen = [this](const RegCall& call) {
            emptyNames += NamesKey(call.function) && !call.nullName && call.path.empty();
            return false;
        };
    }
    int emptyNames = 0;

private:
    static bool NamesKey(const std::string& function) {
        return function == "RegOpenKeyExW" || function == "RegCreateKeyExW" || function == "RegDeleteKeyW";
    }
};

// The sandbox key's tree split in two: the box the mutants are applied in, and the rest (the
// box's parent with its values, and its siblings with their trees). A mutant with more "}" than
// "{" may walk on above the sandbox key; that is the registry sandbox's scratch tree.
struct State {
    Tree box, around;
    bool operator==(const State& other) const { return box == other.box && around == other.around; }
};

State Split(const Tree& lines) {
    State state;
    for (const std::wstring& line : lines) {
        const size_t bar = line.find(L'|');
        const std::wstring path = line.substr(2, bar == std::wstring::npos ? bar : bar - 2);
        const bool inBox = path == L"Box" || path.rfind(L"Box\\", 0) == 0;
        (inBox ? state.box : state.around).push_back(line);
    }
    return state;
}

std::string Difference(const State& before, const State& after) {
    return "box:\n" + test::Difference(before.box, after.box) + "parent and siblings:\n" +
           test::Difference(before.around, after.around);
}

class RegistrarFuzz : public testing::TestWithParam<int> {
protected:
    // The body is applied in Box\L1\L2: two keys between the box and the body, so a stray "}"
    // or two keep the walk inside the box; they are kept by a foreign subkey, not by NoRemove,
    // which would also keep whatever a stray "}" moves into their blocks. The box's parent (the
    // sandbox key) has values of its own and siblings with trees, none named by the mutants; a
    // walk that climbs out of the box may write beside it, and every pass must undo that.
    void Prepare() {
        sandbox.AddKey(L"", L"parent");
        WriteRaw(HKEY_CURRENT_USER, sandbox.path(), L"Mark", REG_SZ, Utf16Bytes(L"m"));
        sandbox.AddKey(L"Older\\Deeper", L"older");
        sandbox.AddKey(L"Box\\L1\\L2\\Foreign", L"foreign");
        sandbox.AddKey(L"Box\\Keep", L"kept");
        sandbox.AddKey(L"Younger", L"younger");
    }
    std::wstring ScriptFor(const std::wstring& body) const {
        return sandbox.Script(L"Box {\r\nL1 {\r\nL2 {\r\n" + body + L"\r\n}\r\n}\r\n}");
    }
    State Now() const { return Split(sandbox.Dump()); }

    SandboxKey sandbox;
    FakePlatform platform;
};

// The position (1-based, among `calls`) of a call that writes the registry, chosen by `rng`;
// 0 when the pass wrote nothing.
size_t SomeWriteCall(const std::vector<RegCall>& calls, std::mt19937& rng) {
    std::vector<size_t> writes;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].function == "RegCreateKeyExW" || calls[i].function == "RegSetValueExW") writes.push_back(i + 1);
    }
    return writes.empty() ? 0 : writes[rng() % writes.size()];
}

// Each script: the unregister pass alone (no key the mutant names exists yet, so it changes
// nothing), then the register pass. A script that does not parse is refused by both passes
// alike, before any registry call. One that registers is undone by the unregister pass, and is
// registered once more with the registry refusing one of the writes of that pass: the
// rollback then leaves the sandbox as it was, as it does after a write the script itself makes
// fail (a number that is no number, binary data of odd length).
TEST_P(RegistrarFuzz, BothPassesLeaveTheSandboxAsItWas) {
    Prepare();
    const State before = Now();
    const std::vector<std::wstring> tokens = BodyTokens();
    ASSERT_GT(tokens.size(), 30u);
    EmptyNameCount guard(platform);
    Mutator mutator(kSeed + GetParam());
    std::mt19937 faults(kSeed + GetParam());
    int failures = 0, refused = 0, registered = 0, rolledBack = 0;
    for (int n = 0; n < kScriptsPerShard && failures < 5; ++n) {
        const std::wstring body = mutator.Mutate(tokens);
        const std::wstring script = ScriptFor(body);
        ScriptRegistrar registrar(RegistrarSeams{platform, platform, RealModules()});
        ASSERT_EQ(registrar.AddVariable(L"Module", L"C:\\O''Brien\\Corvane.dll"), S_OK);
        std::string detail;
        platform.calls.clear();
        const HRESULT alone = registrar.ApplyText(script.c_str(), FALSE);
        const bool aloneCalled = !platform.calls.empty();
        bool ok = Now() == before && platform.openKeys.empty();
        if (!ok) detail = "after the unregister pass alone (" + HrText(alone) + "):\n" + Difference(before, Now());

        platform.calls.clear();
        const HRESULT hr = registrar.ApplyText(script.c_str(), TRUE);
        ok = ok && platform.openKeys.empty() && (SUCCEEDED(hr) || Now() == before);
        std::string outcome = HrText(hr);
        if (FAILED(alone)) {
            ++refused;
            outcome += ", refused";
            ok = ok && hr == alone && !aloneCalled && platform.calls.empty();
        } else if (FAILED(hr)) {
            ++rolledBack;
            outcome += ", rolled back";
        } else {
            ++registered;
            detail += "after register:\n" + Difference(before, Now());
            const std::vector<RegCall> registerCalls = platform.calls;
            const HRESULT undone = registrar.ApplyText(script.c_str(), FALSE);
            ok = ok && undone == S_OK && Now() == before && platform.openKeys.empty();
            if (const size_t fault = SomeWriteCall(registerCalls, faults)) {
                platform.failRegistryCall = platform.registryCalls + static_cast<int>(fault);
                const HRESULT faulted = registrar.ApplyText(script.c_str(), TRUE);
                platform.failRegistryCall = 0;
                ++rolledBack;
                outcome += ", then " + registerCalls[fault - 1].function + " refused: " + HrText(faulted);
                ok = ok && FAILED(faulted) && Now() == before && platform.openKeys.empty();
            }
        }
        if (!ok || guard.emptyNames) {
            ++failures;
            ADD_FAILURE() << "script " << n << " (register " << outcome << ", " << guard.emptyNames
                          << " calls with an empty key name):\n"
                          << Narrow(body) << "\n"
                          << detail << "left:\n"
                          << Difference(before, Now());
            guard.emptyNames = 0;
            DeleteTree(HKEY_CURRENT_USER, sandbox.path());
            Prepare();
        }
    }
    EXPECT_TRUE(platform.liveBlocks.empty());
    // The mutants reach every outcome in earnest.
    EXPECT_GT(refused, kScriptsPerShard / 5);
    EXPECT_GT(registered, kScriptsPerShard / 10);
    EXPECT_GT(rolledBack, kScriptsPerShard / 10);
    std::printf("%d scripts: %d refused, %d registered, %d rolled back\n", kScriptsPerShard, refused, registered,
                rolledBack);
}

INSTANTIATE_TEST_SUITE_P(Shards, RegistrarFuzz, testing::Range(0, kShards));

}  // namespace
}  // namespace corvane::test
