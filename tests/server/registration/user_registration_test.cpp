// DllInstall of the built DLL in the private prefix's real registry: "user" registers for the
// current user only, under HKEY_CURRENT_USER\Software\Classes, no command text registers
// machine-wide, and any other text is refused. Entries are read in this program's bitness,
// which is the DLL's. Every test starts and ends with none of the server's entries present.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "common/handles.h"
#include "server/module.h"
#include "server/registration/install.h"
#include "server_entries.h"
#include "support/fake_platform.h"
#include "support/server_module.h"
#include "support/test_env.h"
#include "user_entries.h"

namespace corvane::test {
namespace {

// Every key below the user's classes, to show that nothing else was touched.
Tree AllUserClasses() { return ReadTree(HKEY_CURRENT_USER, L"Software\\Classes"); }

// The machine's keys of the server with all their values, as each registry view shows them.
Tree MachineServerTrees() {
    Tree trees;
    for (const auto& [view, name] : {std::pair{KEY_WOW64_64KEY, L"64:"}, std::pair{KEY_WOW64_32KEY, L"32:"}}) {
        for (const std::wstring& path : ServerKeyPaths()) {
            for (const std::wstring& line : ReadTree(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + path, view))
                trees.push_back(name + line);
        }
    }
    return trees;
}

class UserRegistrationTest : public testing::Test {
protected:
    void SetUp() override {
        RemoveServerEntries();
        RemoveUserServerEntries();
        ASSERT_TRUE(server);
    }
    void TearDown() override {
        RemoveServerEntries();
        RemoveUserServerEntries();
    }

    // After a per-user registration or unregistration: none of the server's keys machine-wide in
    // either registry view (the interface key of the other view too, which Wine 8's
    // RegisterTypeLib writes there), and HKEY_CLASSES_ROOT no longer mapped onto the user's classes.
    static void ExpectNothingMachineWide() {
        EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys());
        EXPECT_TRUE(ClassesRootIsMachineWide());
    }
    ServerModule server;  // its exports called as regsvr32 calls them
};

TEST_F(UserRegistrationTest, UserInstallWritesWhatMachineWideRegistrationWritesForTheUserOnly) {
    // What the machine-wide registration writes, as the reference.
    ASSERT_EQ(S_OK, server.Register());
    const Tree machineWide = ServerTrees(HKEY_CLASSES_ROOT);
    ASSERT_EQ(S_OK, server.Unregister());
    ASSERT_EQ(std::vector<std::wstring>(), MachineServerKeys());

    ASSERT_EQ(S_OK, server.Install(TRUE, L"user"));
    EXPECT_EQ(machineWide, UserServerTrees());
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(kClassPath));
    EXPECT_EQ(ExpectedProgIdTrees(), UserProgIdTrees());
    EXPECT_EQ(CorvaneDllPath(), UserTypeLibPath());
    EXPECT_EQ(ProgramDirectory(), UserHelpDir());
    ExpectNothingMachineWide();

    ASSERT_EQ(S_OK, server.Install(FALSE, L"user"));
    EXPECT_EQ(Tree(), UserServerTrees());
    EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys());
    EXPECT_TRUE(ClassesRootIsMachineWide());
    // Registering again after the round trip gives the same entries.
    ASSERT_EQ(S_OK, server.Install(TRUE, L"user"));
    EXPECT_EQ(machineWide, UserServerTrees());
}

TEST_F(UserRegistrationTest, UserUninstallLeavesOtherUserClassesAndTheMachineRegistrationAlone) {
    const std::wstring foreignClsid = L"CLSID\\{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}";
    ASSERT_EQ(ERROR_SUCCESS, WriteRaw(HKEY_CURRENT_USER, L"Software\\Classes\\Ombrith.Other\\CLSID", nullptr, REG_SZ,
                                      Utf16Bytes(L"{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}")));
    ASSERT_EQ(ERROR_SUCCESS, WriteRaw(HKEY_CURRENT_USER, L"Software\\Classes\\" + foreignClsid + L"\\InprocServer32",
                                      L"ThreadingModel", REG_SZ, Utf16Bytes(L"Both")));
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRaw(HKEY_CURRENT_USER, L"Software\\Classes\\TypeLib\\{0B7C1E52-3F0D-4A8E-9D21-6A51C208773F}\\2.0",
                       nullptr, REG_SZ, Utf16Bytes(L"Other library")));
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRaw(HKEY_CURRENT_USER, L"Software\\Classes\\Interface\\{0B7C1E52-3F0D-4A8E-9D21-6A51C2087740}",
                       nullptr, REG_SZ, Utf16Bytes(L"IOther")));
    ASSERT_EQ(S_OK, server.Register());
    // A foreign subkey and value in each view's machine-wide interface key, which the system's
    // UnRegisterTypeLib would not know to keep.
    const std::wstring machineInterface = std::wstring(L"Software\\Classes\\Interface\\") + kIidText;
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        UniqueHkey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (machineInterface + L"\\Foreign").c_str(), 0,
                                                   nullptr, 0, KEY_SET_VALUE | view, nullptr, key.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegSetValueExW(key.get(), L"Odd", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01\x02\x03"), 3));
    }
    const Tree userBefore = AllUserClasses();
    const Tree machineBefore = MachineServerTrees();

    ASSERT_EQ(S_OK, server.Install(TRUE, L"user"));
    ASSERT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(kClassPath));
    EXPECT_EQ("", Difference(machineBefore, MachineServerTrees()));
    ASSERT_EQ(S_OK, server.Install(FALSE, L"user"));

    EXPECT_EQ(userBefore, AllUserClasses());
    EXPECT_EQ("", Difference(machineBefore, MachineServerTrees()));
    EXPECT_TRUE(ClassesRootIsMachineWide());
    DeleteTree(HKEY_CURRENT_USER, L"Software\\Classes\\Ombrith.Other");
    DeleteTree(HKEY_CURRENT_USER, L"Software\\Classes\\" + foreignClsid);
    DeleteTree(HKEY_CURRENT_USER, L"Software\\Classes\\TypeLib\\{0B7C1E52-3F0D-4A8E-9D21-6A51C208773F}");
    DeleteTree(HKEY_CURRENT_USER, L"Software\\Classes\\Interface\\{0B7C1E52-3F0D-4A8E-9D21-6A51C2087740}");
}

TEST_F(UserRegistrationTest, CommandTextIsMatchedWithoutRegardToCase) {
    ASSERT_EQ(S_OK, server.Install(TRUE, L"USER"));
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(kClassPath));
    ExpectNothingMachineWide();
    ASSERT_EQ(S_OK, server.Install(FALSE, L"uSeR"));
    EXPECT_EQ(Tree(), UserServerTrees());
}

const wchar_t* const kUnknownCommands[] = {L"users", L"use", L" user", L"user ", L"machine", L"/i:user", L"u"};

TEST_F(UserRegistrationTest, AnyOtherCommandTextIsRefusedAndWritesNothing) {
    const Tree userBefore = AllUserClasses();
    const std::vector<std::wstring> machineBefore = MachineServerKeys();
    for (const wchar_t* command : kUnknownCommands) {
        EXPECT_EQ(E_INVALIDARG, server.Install(TRUE, command)) << command;
        EXPECT_EQ(userBefore, AllUserClasses()) << command;
        EXPECT_EQ(machineBefore, MachineServerKeys()) << command;
    }
}

TEST_F(UserRegistrationTest, AnyOtherCommandTextIsRefusedAndRemovesNothing) {
    ASSERT_EQ(S_OK, server.Install(TRUE, L"user"));
    ASSERT_EQ(S_OK, server.Register());
    const Tree userBefore = AllUserClasses();
    const Tree machineBefore = ServerTrees(HKEY_CLASSES_ROOT);
    for (const wchar_t* command : kUnknownCommands) {
        EXPECT_EQ(E_INVALIDARG, server.Install(FALSE, command)) << command;
        EXPECT_EQ(userBefore, AllUserClasses()) << command;
        EXPECT_EQ(machineBefore, ServerTrees(HKEY_CLASSES_ROOT)) << command;
    }
}

TEST_F(UserRegistrationTest, NoCommandTextRegistersMachineWide) {
    for (const wchar_t* command : {static_cast<const wchar_t*>(nullptr), L""}) {
        const char* label = command ? "empty" : "null";
        ASSERT_EQ(S_OK, server.Install(TRUE, command)) << label;
        EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), ClassTree()) << label;
        EXPECT_EQ(ExpectedProgIdTrees(), ProgIdTrees()) << label;
        EXPECT_EQ(CorvaneDllPath(), RegisteredTypeLibPath()) << label;
        EXPECT_EQ(Tree(), UserServerTrees()) << label;

        ASSERT_EQ(S_OK, server.Install(FALSE, command)) << label;
        EXPECT_TRUE(ClassTree().empty()) << label;
        EXPECT_TRUE(ProgIdTrees().empty()) << label;
        EXPECT_FALSE(TypeLibKeyExists()) << label;
    }
}

// The registration walk linked into the test program, on a module object whose file is the
// built DLL, so that it reads the DLL's script and type library; its registry calls go
// through a fake that refuses to create one key.
TEST_F(UserRegistrationTest, FailedUserInstallIsRolledBackAndTheMappingUndone) {
    FakePlatform fake;
    fake.failWhen = [](const RegCall& call) {
        return call.function == "RegCreateKeyExW" && call.path == L"InprocServer32";
    };
    Module module(
        PlatformSeams{fake, RealMemory(), RealEnvironment(), RealMessageBox(), RealModules(), RealTypeLibraries()});
    module.Attach(server.module(), ServerObjectMap());

    EXPECT_EQ(DISP_E_EXCEPTION, InstallServer(module, TRUE, L"user"));
    module.Detach();
    bool refused = false;
    for (const RegCall& call : fake.calls)
        refused |= call.function == "RegCreateKeyExW" && call.path == L"InprocServer32";
    EXPECT_TRUE(refused) << "the walk never reached the key that fails";

    // The ProgID keys and the class key written before the failure are gone again, and the
    // type library was not registered.
    EXPECT_EQ(Tree(), UserServerTrees());
    EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys());
    EXPECT_TRUE(ClassesRootIsMachineWide());
}

// The per-user walks linked into the test program map HKEY_CLASSES_ROOT, open the user's classes
// and enable per-user type-library registration through the module's seams. Where the mapping
// or the key is refused, the walk fails with the registry's error and writes or removes nothing.
TEST_F(UserRegistrationTest, LinkedUserInstallMapsThroughTheModulesSeams) {
    FakePlatform fake;
    Module module(PlatformSeams{fake, fake, fake, fake, fake, fake});
    module.Attach(server.module(), ServerObjectMap());
    const HRESULT refused = HRESULT_FROM_WIN32(fake.registryError);
    for (const char* function : {"RegCreateKeyExW", "RegOverridePredefKey"}) {
        fake.failingFunctions = {function};
        fake.calls.clear();
        EXPECT_EQ(refused, InstallServer(module, TRUE, L"user")) << function;
        EXPECT_EQ(1u, fake.CountCalls(function)) << function;
        EXPECT_EQ(1u, fake.CountCalls("OaEnablePerUserTLibRegistration")) << function;
        EXPECT_EQ(Tree(), UserServerTrees()) << function;
        EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys()) << function;
        EXPECT_TRUE(ClassesRootIsMachineWide()) << function;
    }

    fake.failingFunctions.clear();
    fake.calls.clear();
    ASSERT_EQ(S_OK, InstallServer(module, TRUE, L"user"));
    // Mapped, and the mapping undone.
    EXPECT_EQ(2u, fake.CountCalls("RegOverridePredefKey"));
    EXPECT_EQ(1u, fake.CountCalls("RegisterTypeLib"));
    EXPECT_EQ(ExpectedClassTree(CorvaneDllPath()), UserTree(kClassPath));
    ExpectNothingMachineWide();
    const Tree installed = UserServerTrees();
    for (const char* function : {"RegOpenKeyExW", "RegOverridePredefKey"}) {
        fake.failingFunctions = {function};
        EXPECT_EQ(refused, InstallServer(module, FALSE, L"user")) << function;
        EXPECT_EQ(installed, UserServerTrees()) << function;
        EXPECT_TRUE(ClassesRootIsMachineWide()) << function;
    }
    fake.failingFunctions.clear();
    EXPECT_EQ(S_OK, InstallServer(module, FALSE, L"user"));
    EXPECT_EQ(Tree(), UserServerTrees());
    module.Detach();
}

// Every LOAD_LIBRARY_SEARCH_* flag, which Windows Vista, 7 and Server 2008 (R2) refuse with
// ERROR_INVALID_PARAMETER until update KB2533623 is installed.
constexpr DWORD kLoadLibrarySearchFlags = 0x00001F00;

int g_perUserEnabled = 0;
void STDAPICALLTYPE CountPerUserEnabled() { ++g_perUserEnabled; }

// oleaut32's functions that not every oleaut32 offers are found in the loaded oleaut32 where no
// search flag is accepted: the per-user walks enable per-user type libraries (Wine lacks the
// function, so the fake offers a stand-in), and unregistration removes the library, per user and
// machine-wide.
TEST_F(UserRegistrationTest, OptionalOleAutFunctionsAreFoundWhereSearchFlagsAreRefused) {
    FakePlatform fake;
    fake.refusedLoadFlags = kLoadLibrarySearchFlags;
    fake.procedures["OaEnablePerUserTLibRegistration"] = reinterpret_cast<FARPROC>(&CountPerUserEnabled);
    OleAutTypeLibraries libraries(fake);
    Module module(PlatformSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox(), fake, libraries});
    module.Attach(server.module(), ServerObjectMap());
    g_perUserEnabled = 0;

    ASSERT_EQ(S_OK, InstallServer(module, TRUE, L"user"));
    EXPECT_EQ(1, g_perUserEnabled);
    EXPECT_EQ(CorvaneDllPath(), UserTypeLibPath());
    ExpectNothingMachineWide();
    ASSERT_EQ(S_OK, InstallServer(module, FALSE, L"user"));
    EXPECT_EQ(2, g_perUserEnabled);
    EXPECT_EQ(Tree(), UserServerTrees());

    ASSERT_EQ(S_OK, InstallServer(module, TRUE, nullptr));
    ASSERT_TRUE(TypeLibKeyExists());
    ASSERT_EQ(S_OK, InstallServer(module, FALSE, nullptr));
    EXPECT_FALSE(TypeLibKeyExists());
    module.Detach();
}

}  // namespace
}  // namespace corvane::test
