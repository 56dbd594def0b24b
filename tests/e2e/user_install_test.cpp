// End to end, in this architecture: the real regsvr32 registers the built DLL for the current
// user only (regsvr32 /n /i:user) and removes that registration again (/u /n /i:user). Wine 8
// does not read HKEY_CURRENT_USER\Software\Classes when it creates objects, so what is checked
// is what lands in the registry, read in this program's bitness, which is the DLL's.
#include <windows.h>

#include <gtest/gtest.h>

#include "programs.h"
#include "server_entries.h"
#include "support/test_env.h"
#include "user_entries.h"

namespace corvane::test {
namespace {

std::wstring Regsvr32(const wchar_t* options) {
    return L"\"" + SystemProgram(L"regsvr32.exe") + L"\" " + options + L" \"" + CorvaneDllPath() + L"\"";
}

std::wstring DirectoryOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// Every test starts and ends with nothing registered, per user or machine-wide.
class UserInstallTest : public testing::Test {
protected:
    void SetUp() override {
        RemoveServerEntries();
        RemoveUserServerEntries();
    }
    void TearDown() override {
        RunProgram(Regsvr32(L"/u /n /i:user /s"));
        RemoveServerEntries();
        RemoveUserServerEntries();
    }
};

TEST_F(UserInstallTest, Regsvr32InstallsAndUninstallsForTheCurrentUserOnly) {
    ProgramResult on = RunProgram(Regsvr32(L"/n /i:user /s"));
    ASSERT_TRUE(on.finished) << on.output;
    EXPECT_EQ(0u, on.exitCode) << on.output;
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(std::wstring(L"CLSID\\") + kClsidText));
    EXPECT_EQ(ExpectedProgIdTrees(), UserProgIdTrees());
    EXPECT_EQ(CorvaneDllPath(), UserTypeLibPath());
    EXPECT_EQ(DirectoryOf(CorvaneDllPath()), UserHelpDir());
    // Machine-wide nothing of Corvane's, in either registry view.
    EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys());

    ProgramResult off = RunProgram(Regsvr32(L"/u /n /i:user /s"));
    ASSERT_TRUE(off.finished) << off.output;
    EXPECT_EQ(0u, off.exitCode) << off.output;
    EXPECT_EQ(Tree(), UserServerTrees());
    EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys());
}

TEST_F(UserInstallTest, Regsvr32WithAnyOtherCommandTextFailsAndChangesNothing) {
    const Tree before = ReadTree(HKEY_CURRENT_USER, L"Software\\Classes");
    for (const wchar_t* options : {L"/n /i:users /s", L"/n /i:machine /s"}) {
        ProgramResult run = RunProgram(Regsvr32(options));
        ASSERT_TRUE(run.finished) << options;
        EXPECT_NE(0u, run.exitCode) << run.output;
        EXPECT_EQ(before, ReadTree(HKEY_CURRENT_USER, L"Software\\Classes")) << options;
        EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys()) << options;
    }

    // Nor does unregistration with another text remove the user's registration.
    ProgramResult on = RunProgram(Regsvr32(L"/n /i:user /s"));
    ASSERT_EQ(0u, on.exitCode) << on.output;
    const Tree registered = UserServerTrees();
    ProgramResult off = RunProgram(Regsvr32(L"/u /n /i:users /s"));
    ASSERT_TRUE(off.finished) << off.output;
    EXPECT_NE(0u, off.exitCode) << off.output;
    EXPECT_EQ(registered, UserServerTrees());
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(std::wstring(L"CLSID\\") + kClsidText));
}

}  // namespace
}  // namespace corvane::test
