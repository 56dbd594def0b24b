// Scripts mutated from the module's own (tokens dropped, duplicated, swapped and cut short,
// quotes and braces unbalanced) applied to a sandbox: the registrar never crashes or leaves a
// key open, a register pass that fails leaves the sandbox as it was, and one that succeeds is
// undone by the unregister pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sandbox.h"
#include "server/registrar/registrar.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

constexpr unsigned kSeed = 20250531;
constexpr int kShards = 4;
constexpr int kScriptsPerShard = 500;
constexpr int kMaxMutations = 3;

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
        switch (Below(7)) {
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
        default: tokens.insert(tokens.begin() + Below(tokens.size() + 1), Below(2) ? L"{" : L"}"); break;
        }
    }

    std::mt19937 rng_;
};

// A mutant with more "}" than "{" leaves its blocks early and walks on in the blocks above it.
// Above the sandbox (HKCU, Software, Ombrith) the guard refuses every call but reading and
// opening the next key on the way down, so such a walk finds nothing there and changes nothing.
class EscapeGuard {
public:
    EscapeGuard(FakePlatform& platform, const std::wstring& sandboxName) : platform_(platform), sandbox_(sandboxName) {
        platform.failWhen = [this](const RegCall& call) { return Refuse(call); };
    }
    int refused = 0;

private:
    bool Refuse(const RegCall& call) {
        const size_t index = platform_.calls.size() - 1;
        if (IsRead(call.function) || !Outside(call.key, index)) return false;
        const bool downward = call.function == "RegOpenKeyExW" && IsWrapperName(call.path);
        refused += !downward;
        return !downward;
    }
    static bool IsRead(const std::string& function) {
        return function == "RegCloseKey" || function == "RegQueryInfoKeyW" || function == "RegEnumKeyExW" ||
               function == "RegEnumValueW" || function == "RegQueryValueExW";
    }
    bool IsWrapperName(const std::wstring& name) const {
        return name == L"Software" || name == L"Ombrith" || name == sandbox_;
    }
    // Whether `key` stands, at call `before`, for HKCU, Software or Ombrith: the latest call
    // before it that handed the key out says what it is, as handles are used again.
    bool Outside(HKEY key, size_t before) const {
        if (key == HKEY_CURRENT_USER) return true;
        for (size_t i = before; i-- > 0;) {
            const RegCall& c = platform_.calls[i];
            if (c.opened == key) return (c.path == L"Software" || c.path == L"Ombrith") && Outside(c.key, i);
        }
        return false;
    }

    FakePlatform& platform_;
    std::wstring sandbox_;
};

// The lines in one dump and not the other, marked - and +.
std::string Difference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::string out;
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end()) out += "- " + line + "\n";
    for (const std::string& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end()) out += "+ " + line + "\n";
    return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class RegistrarMutations : public testing::TestWithParam<int> {
protected:
    // Two keys between the sandbox and the body, so a stray "}" or two keep the walk inside the
    // sandbox; they are kept by a foreign subkey, not by NoRemove, which would also keep whatever
    // a stray "}" moves into their blocks.
    void Prepare() {
        sandbox.AddKey(L"L1\\L2\\Foreign", L"foreign");
        sandbox.AddKey(L"Keep", L"kept");
    }
    std::wstring ScriptFor(const std::wstring& body) const {
        return sandbox.Script(L"L1 {\r\nL2 {\r\n" + body + L"\r\n}\r\n}");
    }

    Sandbox sandbox;
    FakePlatform platform;
};

TEST_P(RegistrarMutations, FailedPassesLeaveTheSandboxAndSucceededOnesAreUndone) {
    Prepare();
    const std::vector<std::string> before = sandbox.Dump();
    const std::vector<std::wstring> tokens = BodyTokens();
    ASSERT_GT(tokens.size(), 30u);
    EscapeGuard guard(platform, sandbox.name());
    Mutator mutator(kSeed + GetParam());
    int failures = 0, registered = 0, rolledBack = 0;
    for (int n = 0; n < kScriptsPerShard && failures < 5; ++n) {
        const std::wstring body = mutator.Mutate(tokens);
        const std::wstring script = ScriptFor(body);
        platform.calls.clear();
        ScriptRegistrar registrar(platform);
        ASSERT_EQ(registrar.AddVariable(L"Module", L"C:\\O''Brien\\Corvane.dll"), S_OK);
        const HRESULT hr = registrar.ApplyText(script.c_str(), TRUE);
        // The rollback is an unregister pass over the root block: it walks down from HKCU again.
        const bool rollback = std::count_if(platform.calls.begin(), platform.calls.end(), [](const RegCall& c) {
                                  return c.function == "RegOpenKeyExW" && c.key == HKEY_CURRENT_USER;
                              }) > 1;
        bool ok = platform.openKeys.empty();
        std::string detail;
        if (FAILED(hr) && rollback) {
            ++rolledBack;
            ok = ok && sandbox.Dump() == before;
        } else {
            // Registered, or failed on the text after a root block that succeeded; either way the
            // unregister pass reads the same text and stops where the register pass stopped.
            registered += SUCCEEDED(hr);
            detail = "after register:\n" + Difference(before, sandbox.Dump());
            const HRESULT undone = registrar.ApplyText(script.c_str(), FALSE);
            ok = ok && undone == (SUCCEEDED(hr) ? S_OK : hr) && sandbox.Dump() == before && platform.openKeys.empty();
        }
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "script " << n << " (register 0x" << std::hex << hr << (rollback ? ", rolled back" : "")
                          << "):\n" << Narrow(body) << "\n" << detail << "left:\n" << Difference(before, sandbox.Dump());
            DeleteTree(HKEY_CURRENT_USER, sandbox.path());
            Prepare();
        }
    }
    EXPECT_TRUE(platform.liveBlocks.empty());
    // The mutants reach both outcomes in earnest.
    EXPECT_GT(registered, kScriptsPerShard / 10);
    EXPECT_GT(rolledBack, kScriptsPerShard / 5);
    std::printf("%d scripts: %d registered, %d rolled back, %d calls refused above the sandbox\n", kScriptsPerShard,
                registered, rolledBack, guard.refused);
}

INSTANTIATE_TEST_SUITE_P(Shards, RegistrarMutations, testing::Range(0, kShards));

}  // namespace
}  // namespace corvane::test
