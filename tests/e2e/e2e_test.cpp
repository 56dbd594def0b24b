// End to end, in this architecture: the real regsvr32 registers the built DLL in the private
// prefix, and real clients of the same bitness use it: VBScript and JScript through cscript,
// and a compiled client early- and late-bound. Each checks what it reads back, what lands in
// HKEY_CURRENT_USER, and that the Vendor warning box is shown and answered.
//
// The warning box: with no display Wine's default driver makes MessageBoxW fail at once, so each
// client runs on a desktop of its own whose manager uses the null graphics driver, where the box
// exists and blocks like a real one. The compiled client answers it with its own WH_CBT hook; a
// script cannot, so a thread of the test watches that desktop, records the box's caption and
// text and presses OK. The null driver is not set in HKCU\Software\Wine\Drivers, which would
// make a message box block in every other program of the prefix as well.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "programs.h"
#include "server_entries.h"
#include "support/constants.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

const wchar_t kVendorBoxCaption[] = L"Corvane";
const wchar_t kVendorBoxText[] = L"You may not change the Vendor property";

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// regsvr32 always runs silent (/s): what it says and where it says it is its own, so what it did
// is read from its exit code and the registry.
std::wstring Regsvr32(const wchar_t* options) {
    return Quoted(SystemProgram(L"regsvr32.exe")) + L" " + options + L" " + Quoted(CorvaneDllPath());
}

// Every test starts from a server registered by regsvr32 and ends with it unregistered.
class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        RemoveServerEntries();
        ProgramResult registered = RunProgram(Regsvr32(L"/s"));
        ASSERT_TRUE(registered.finished) << registered.output;
        ASSERT_EQ(0u, registered.exitCode) << registered.output;
    }
    void TearDown() override {
        RunProgram(Regsvr32(L"/u /s"));
        RemoveServerEntries();
    }
};

TEST_F(EndToEndTest, Regsvr32UnregistersAndRegistersTheServer) {
    ProgramResult off = RunProgram(Regsvr32(L"/u /s"));
    ASSERT_TRUE(off.finished) << off.output;
    EXPECT_EQ(0u, off.exitCode) << off.output;
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_TRUE(ProgIdTrees().empty());
    EXPECT_FALSE(TypeLibKeyExists());

    ProgramResult on = RunProgram(Regsvr32(L"/s"));
    ASSERT_TRUE(on.finished) << on.output;
    EXPECT_EQ(0u, on.exitCode) << on.output;
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), ClassTree());
    EXPECT_EQ(ExpectedProgIdTrees(), ProgIdTrees());
    EXPECT_EQ(kIs64Bit, ClassKeyIn64BitView());
    EXPECT_EQ(!kIs64Bit, ClassKeyInWow64Node());
    EXPECT_EQ(CorvaneDllPath(), RegisteredTypeLibPath());
}

std::wstring CompiledClient(const wchar_t* form, const std::wstring& application) {
    return Quoted(ProgramDirectory() + L"corvane_e2e_client.exe") + L" " + form + L" " + Quoted(application);
}

// The compiled client's answers in one of its forms that needs no application key; the test
// fails unless it ran to its last line.
std::map<std::string, std::string> RunClient(const wchar_t* form) {
    ProgramResult run = RunProgram(CompiledClient(form, L"none"));
    EXPECT_TRUE(run.finished && run.exitCode == 0 && run.Done())
        << "finished " << run.finished << ", exit code " << run.exitCode << ":\n"
        << run.output;
    return run.Done() ? run.Values() : std::map<std::string, std::string>{};
}

// The real COM run time, asked to unload unused libraries, keeps the DLL while an instance
// lives although a caller's surplus LockServer(FALSE) brought the lock count to 0; once the
// instance is gone and the count balanced, it unloads the DLL.
TEST_F(EndToEndTest, SurplusUnlockDoesNotUnloadTheDllUnderALiveInstance) {
    std::map<std::string, std::string> v = RunClient(L"unlock");
    EXPECT_EQ("yes", v["loaded_while_alive"]);
    EXPECT_EQ("Ombrith", v["vendor"]);
    EXPECT_EQ("no", v["loaded_after"]);
}

// Through the registered DLL: counts that promise arrays which are not there are refused with
// E_INVALIDARG, and the host lives on to report each answer.
TEST_F(EndToEndTest, InconsistentDispParamsAreRefusedWithInvalidArg) {
    std::map<std::string, std::string> v = RunClient(L"dispparams");
    for (const char* name : {"args_without_array", "named_without_array", "more_named_than_args"})
        EXPECT_EQ("0x80070057", v[name]) << name;
}

struct Client {
    const char* name;
    std::wstring (*command)(const std::wstring& application);
    bool script;  // a script's box is answered by the test, the compiled client answers its own
};

// gtest shows the case by its name, not as the struct's bytes.
void PrintTo(const Client& client, std::ostream* out) { *out << client.name; }

std::wstring Cscript(const wchar_t* script, const std::wstring& application) {
    return Quoted(SystemProgram(L"cscript.exe")) + L" //nologo " + Quoted(ProgramDirectory() + script) + L" " +
           Quoted(application);
}

const Client kClients[] = {
    {"VBScript", [](const std::wstring& a) { return Cscript(L"stavrel_e2e.vbs", a); }, true},
    {"JScript", [](const std::wstring& a) { return Cscript(L"stavrel_e2e.js", a); }, true},
    {"EarlyBound", [](const std::wstring& a) { return CompiledClient(L"early", a); }, false},
    {"LateBound", [](const std::wstring& a) { return CompiledClient(L"late", a); }, false},
};

class ClientTest : public EndToEndTest, public testing::WithParamInterface<Client> {};

TEST_P(ClientTest, StoresTheValueWhereDocumentedAndReadsItBack) {
    const Client& client = GetParam();
    ScopedAppKey app;
    ::SetEnvironmentVariableW(L"CORVANE_E2E", L"expanded-text");
    BoxDesktop desktop;
    ASSERT_TRUE(desktop);
    ProgramResult run;
    std::vector<BoxAnswerer::Box> boxes;
    {
        // Only a script's box is answered from here. A second answer racing the compiled client's
        // own for the same box can leave Wine 10's wineserver spinning for good.
        std::optional<BoxAnswerer> answerer;
        if (client.script) answerer.emplace(desktop);
        run = RunProgram(client.command(app.name()), desktop.name());
        if (answerer) boxes = answerer->boxes();
    }
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    ASSERT_TRUE(run.Done()) << run.output;

    std::map<std::string, std::string> v = run.Values();
    if (client.script)
        EXPECT_EQ(kProcessorArchitecture, v["arch"]);
    else
        EXPECT_EQ(Narrow(CorvaneDllPath()), v["dll"]);
    EXPECT_EQ("[]", v["early_read"]);
    EXPECT_EQ("yes", v["created"]);
    EXPECT_EQ("hello from a script", v["plain"]);
    EXPECT_EQ("%CORVANE_E2E%\\tail", v["stored"]);
    EXPECT_EQ("expanded-text\\tail", v["expanded"]);
    if (client.script) {
        // 40,000 characters around one reference: the whole expansion, not the 32,766 of one call.
        EXPECT_EQ("40013", v["long_length"]);
        EXPECT_EQ("yes", v["long_whole"]);
        // A key name of 255 characters works; one of 256 names no key and stores nothing.
        EXPECT_EQ("yes", v["name255_created"]);
        EXPECT_EQ("[within the limits]", v["name255_read"]);
        EXPECT_EQ("no", v["name256_created"]);
        EXPECT_EQ("[]", v["name256_read"]);
        EXPECT_EQ(Utf16Bytes(L"within the limits"),
                  ReadRaw(HKEY_CURRENT_USER, app.path() + L"\\" + std::wstring(255, L'n'), L"Plain").data);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, app.path() + L"\\" + std::wstring(256, L'n')));
    }
    EXPECT_EQ("hello from a script", v["case"]);
    EXPECT_EQ(std::to_string(static_cast<long>(E_FAIL)), v["vendor_err"]);
    EXPECT_EQ("Ombrith", v["vendor"]);

    // The warning box was shown once, and the call returned only after it was answered.
    if (client.script) {
        ASSERT_EQ(1u, boxes.size()) << run.output;
        EXPECT_EQ(kVendorBoxCaption, boxes[0].caption);
        EXPECT_EQ(kVendorBoxText, boxes[0].text);
    } else {
        EXPECT_EQ(Narrow(std::wstring(kVendorBoxCaption) + L"|" + kVendorBoxText), v["box"]);
    }

    // Byte for byte in HKCU\Software\Ombrith\<application>; the early write left nothing.
    RawValue plain = ReadRaw(HKEY_CURRENT_USER, app.path(), L"Plain");
    EXPECT_EQ(REG_SZ, plain.type);
    EXPECT_EQ(Utf16Bytes(L"hello from a script"), plain.data);
    RawValue expandable = ReadRaw(HKEY_CURRENT_USER, app.path(), L"Expand");
    EXPECT_EQ(REG_EXPAND_SZ, expandable.type);
    EXPECT_EQ(Utf16Bytes(L"%CORVANE_E2E%\\tail"), expandable.data);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadRaw(HKEY_CURRENT_USER, app.path(), L"Early").status);
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientTest, testing::ValuesIn(kClients),
                         [](const testing::TestParamInfo<Client>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
