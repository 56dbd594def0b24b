// DllRegisterServer and DllUnregisterServer of the built DLL, in the private prefix's real
// registry: the entries of the registration script, the type library, and what unregistration
// leaves. Every test starts and ends with none of the server's entries present.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common/handles.h"
#include "corvane.h"
#include "server/module.h"
#include "server/registration/module_path.h"
#include "server/registration/other_view.h"
#include "server/registration/registration.h"
#include "server/registration/type_library_registration.h"
#include "server_entries.h"
#include "support/constants.h"
#include "support/fake_platform.h"
#include "support/server_module.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

std::wstring DirectoryOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// A directory below %TEMP% holding a copy of the DLL, removed with everything in it at the end.
class ServerCopy {
public:
    // `subdirectories` are created one inside the other; the DLL goes into the last one.
    explicit ServerCopy(const std::vector<std::wstring>& subdirectories) {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        directory_ = std::wstring(L"\\\\?\\") + temp + L"corvane-registration-" +
                     std::to_wstring(::GetCurrentProcessId());
        Make(directory_);
        for (const std::wstring& name : subdirectories) Make(directory_ += L"\\" + name);
        directory_ += L"\\";
        files_.push_back(directory_ + L"Corvane.dll");
        ::CopyFileW(CorvaneDllPath().c_str(), files_.back().c_str(), FALSE);
    }
    ~ServerCopy() {
        for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
        for (auto d = made_.rbegin(); d != made_.rend(); ++d) ::RemoveDirectoryW(d->c_str());
    }
    // The copy's directory and DLL without the \\?\ prefix, as a program would name them.
    std::wstring directory() const { return directory_.substr(4); }
    std::wstring dll() const { return directory() + L"Corvane.dll"; }

    // Replaces the DLL's type library resource with bytes that are no type library.
    bool SpoilTypeLibResource() const {
        HANDLE update = ::BeginUpdateResourceW(dll().c_str(), FALSE);
        char junk[64] = "no type library";
        BOOL ok = update && ::UpdateResourceW(update, L"TYPELIB", MAKEINTRESOURCEW(1),
                                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), junk, sizeof junk);
        return ::EndUpdateResourceW(update, !ok) && ok;
    }
    bool AddFile(const std::wstring& source, const std::wstring& name) {
        files_.push_back(directory_ + name);
        return ::CopyFileW(source.c_str(), files_.back().c_str(), FALSE);
    }

private:
    void Make(const std::wstring& path) {
        ::CreateDirectoryW(path.c_str(), nullptr);
        made_.push_back(path);
    }
    std::wstring directory_;
    std::vector<std::wstring> made_;
    std::vector<std::wstring> files_;
};

class RegistrationTest : public testing::Test {
protected:
    void SetUp() override { RemoveServerEntries(); }
    void TearDown() override { RemoveServerEntries(); }
};

TEST_F(RegistrationTest, WritesExactlyTheScriptEntriesAndRegistersTheTypeLibrary) {
    ServerModule server(CorvaneDllPath());
    ASSERT_TRUE(server);
    ASSERT_EQ(S_OK, server.Register());

    EXPECT_EQ(ExpectedClassTree(server.path()), ClassTree());
    EXPECT_EQ(ExpectedProgIdTrees(), ProgIdTrees());
    // A 64-bit prefix keeps a 32-bit server's class key under Wow6432Node.
    EXPECT_EQ(kIs64Bit, ClassKeyIn64BitView());
    EXPECT_EQ(!kIs64Bit, ClassKeyInWow64Node());

    EXPECT_EQ(server.path(), RegisteredTypeLibPath());
    EXPECT_EQ(DirectoryOf(server.path()), RegisteredHelpDir());
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, ::LoadRegTypeLib(LIBID_CORVANELib, 1, 0, 0, lib.put()));
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, lib->GetLibAttr(&attr));
    EXPECT_EQ(kIs64Bit ? SYS_WIN64 : SYS_WIN32, attr->syskind);
    lib->ReleaseTLibAttr(attr);
}

TEST_F(RegistrationTest, RegisteringAgainRewritesTheClassKeyAndKeepsForeignProgIdSubkeys) {
    ServerModule server(CorvaneDllPath());
    ASSERT_EQ(S_OK, server.Register());
    ASSERT_EQ(ERROR_SUCCESS, WriteRaw(HKEY_CLASSES_ROOT, std::wstring(kClassPath) + L"\\Foreign\\Deeper", L"n", REG_SZ,
                                      Utf16Bytes(L"x")));
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRaw(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel\\Foreign", nullptr, REG_SZ, Utf16Bytes(L"kept")));

    ASSERT_EQ(S_OK, server.Register());
    EXPECT_EQ(ExpectedClassTree(server.path()), ClassTree());
    Tree progIds = ExpectedProgIdTrees();
    progIds.push_back(L"K Ombrith.Stavrel\\Foreign");
    progIds.push_back(L"V Ombrith.Stavrel\\Foreign|(default) = REG_SZ \"kept\\0\"");
    std::sort(progIds.begin(), progIds.end());
    EXPECT_EQ(progIds, ProgIdTrees());
    EXPECT_EQ(server.path(), RegisteredTypeLibPath());

    // Unregistration removes what the script wrote and leaves the key that holds a foreign one.
    ASSERT_EQ(S_OK, server.Unregister());
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel\\Foreign"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel\\CLSID"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel\\CurVer"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel.1"));
}

TEST_F(RegistrationTest, ModulePathWithASingleQuoteIsWrittenAsItIs) {
    ServerCopy copy({L"Corvane o'quote's"});
    ServerModule server(copy.dll());
    ASSERT_TRUE(server);
    ASSERT_EQ(copy.dll(), server.path());
    ASSERT_EQ(S_OK, server.Register());
    EXPECT_EQ(ExpectedClassTree(copy.dll()), ClassTree());
    EXPECT_EQ(copy.dll(), RegisteredTypeLibPath());
    EXPECT_EQ(copy.directory(), RegisteredHelpDir());
    ASSERT_EQ(S_OK, server.Unregister());
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_FALSE(TypeLibKeyExists());
}

// GetModuleFileNameW would cut this path at 260 characters, and a cut path names no file; the
// server refuses to register rather than write one.
TEST_F(RegistrationTest, ModulePathLongerThanMaxPathIsRefusedAndNothingWritten) {
    std::vector<std::wstring> levels(7, L"a-directory-name-of-forty-characters-xyz");
    ServerCopy copy(levels);
    ASSERT_GT(copy.dll().size(), static_cast<size_t>(MAX_PATH));
    ServerModule server(copy.dll());
    ASSERT_TRUE(server);
    ASSERT_EQ(copy.dll(), server.path());

    const HRESULT tooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    SeamBstr path(RealMemory());
    EXPECT_EQ(tooLong, GetModulePath(RealModules(), server.module(), path));
    EXPECT_EQ(nullptr, path.get());

    EXPECT_EQ(tooLong, server.Register());
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_TRUE(ProgIdTrees().empty());
    EXPECT_FALSE(TypeLibKeyExists());
    EXPECT_EQ(S_OK, server.Unregister());
}

TEST_F(RegistrationTest, UnregisteringRemovesEverythingButClsidAndTheTypeLibrary) {
    ServerModule server(CorvaneDllPath());
    ASSERT_EQ(S_OK, server.Register());
    ASSERT_TRUE(TypeLibKeyExists());

    ASSERT_EQ(S_OK, server.Unregister());
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_TRUE(ProgIdTrees().empty());
    EXPECT_FALSE(ClassKeyIn64BitView());
    EXPECT_FALSE(ClassKeyInWow64Node());
    EXPECT_FALSE(SubkeyNames(HKEY_CLASSES_ROOT, L"CLSID").empty());
    EXPECT_FALSE(TypeLibKeyExists());
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, ::LoadRegTypeLib(LIBID_CORVANELib, 1, 0, 0, lib.put()));
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotRegisteredChangesNothing) {
    const wchar_t* const keys[] = {L"", L"CLSID", L"TypeLib", L"Interface"};
    std::vector<std::vector<std::wstring>> before;
    for (const wchar_t* key : keys) before.push_back(SubkeyNames(HKEY_CLASSES_ROOT, key));

    ServerModule server(CorvaneDllPath());
    ASSERT_EQ(S_OK, server.Unregister());
    ASSERT_EQ(S_OK, server.Unregister());

    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(before[i], SubkeyNames(HKEY_CLASSES_ROOT, keys[i])) << "HKCR\\" << keys[i];
}

TEST_F(RegistrationTest, ExtraNamedValueInInprocServer32DoesNotKeepTheClassKey) {
    ServerModule server(CorvaneDllPath());
    ASSERT_EQ(S_OK, server.Register());
    ASSERT_EQ(ERROR_SUCCESS, WriteRaw(HKEY_CLASSES_ROOT, std::wstring(kClassPath) + L"\\InprocServer32", L"Extra",
                                      REG_SZ, Utf16Bytes(L"someone else's")));
    ASSERT_EQ(S_OK, server.Unregister());
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_TRUE(ProgIdTrees().empty());
}

TEST_F(RegistrationTest, TypeLibraryComesFromTheTlbFileWhenTheModuleHasNone) {
    ServerCopy copy({L"dotted.directory"});
    ASSERT_TRUE(copy.SpoilTypeLibResource());
    {
        ServerModule server(copy.dll());
        ASSERT_TRUE(server);
        // No library anywhere: the failure is LoadTypeLib's, and the script's entries stay.
        EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, server.Register());
        EXPECT_EQ(ExpectedClassTree(copy.dll()), ClassTree());
        EXPECT_FALSE(TypeLibKeyExists());
    }
    ASSERT_TRUE(copy.AddFile(CORVANE_TEST_TLB, L"Corvane.tlb"));
    ServerModule server(copy.dll());
    ASSERT_EQ(S_OK, server.Register());
    EXPECT_EQ(copy.directory() + L"Corvane.tlb", RegisteredTypeLibPath());
    EXPECT_EQ(copy.directory(), RegisteredHelpDir());
    ASSERT_EQ(S_OK, server.Unregister());
    EXPECT_FALSE(TypeLibKeyExists());
    EXPECT_TRUE(ClassTree().empty());
}

// The walks linked into the test program, on a module object whose file is the built DLL and
// whose seams are a fake's: the module path, the script resource and the type library are all
// reached through the module's seams. Each call that fails ends the registration with its
// error; before the script is applied nothing is written, after it the entries stay.
TEST_F(RegistrationTest, LinkedWalksReachWindowsThroughTheModulesSeams) {
    ServerModule server(CorvaneDllPath());
    ASSERT_TRUE(server);
    FakePlatform fake;
    Module module(PlatformSeams{fake, fake, fake, fake, fake, fake});
    module.Attach(server.module(), ServerObjectMap());
    const HRESULT refused = HRESULT_FROM_WIN32(fake.registryError);
    const std::pair<const char*, bool> cases[] = {
        {"GetModuleFileNameW", false}, {"LoadLibraryExW", false}, {"FindResourceW", false},
        {"LoadResource", false},       {"LockResource", false},   {"MultiByteToWideChar", false},
        {"LoadTypeLibEx", true},       {"RegisterTypeLib", true},
    };
    for (const auto& [function, entriesStay] : cases) {
        fake.failingFunctions = {function};
        fake.calls.clear();
        EXPECT_EQ(refused, RegisterServer(module, TRUE)) << function;
        EXPECT_LE(1u, fake.CountCalls(function)) << function;
        EXPECT_EQ(entriesStay ? ExpectedClassTree(server.path()) : Tree(), ClassTree()) << function;
        EXPECT_FALSE(TypeLibKeyExists()) << function;
        RemoveServerEntries();
    }
    fake.failingFunctions.clear();
    fake.calls.clear();
    ASSERT_EQ(S_OK, RegisterServer(module, TRUE));
    EXPECT_EQ(ExpectedClassTree(server.path()), ClassTree());
    EXPECT_EQ(server.path(), RegisteredTypeLibPath());
    EXPECT_EQ(1u, fake.CountCalls("RegisterTypeLib"));
    ASSERT_EQ(S_OK, UnregisterServer(module, TRUE));
    EXPECT_EQ(1u, fake.CountCalls("UnRegisterTypeLib"));
    EXPECT_TRUE(ClassTree().empty());
    EXPECT_FALSE(TypeLibKeyExists());
    module.Detach();
}

TEST(ModulePathTest, IsTheWholeFileNameAndFailsCleanlyWithoutMemory) {
    FakePlatform platform;
    SeamBstr path(platform);
    ASSERT_EQ(S_OK, GetModulePath(RealModules(), nullptr, path));
    wchar_t expected[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, expected, static_cast<DWORD>(std::size(expected)));
    EXPECT_EQ(std::wstring(expected, length), BstrText(path.get()));
    EXPECT_EQ(length, TextLength(path));

    platform.failAllocationsFrom = platform.allocations + 1;
    EXPECT_EQ(E_OUTOFMEMORY, GetModulePath(RealModules(), nullptr, path));
    EXPECT_EQ(nullptr, path.get());
}

// A cut path comes back with its length and ERROR_INSUFFICIENT_BUFFER as the seam's last error:
// refused, whatever the length says. The seam's last error is cleared before the call.
TEST(ModulePathTest, CutPathReportedByTheSeamsLastErrorIsRefused) {
    FakePlatform platform;
    SeamBstr path(platform);
    platform.lastError = ERROR_INSUFFICIENT_BUFFER;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), GetModulePath(platform, nullptr, path));
    EXPECT_EQ(nullptr, path.get());
    platform.lastError = ERROR_SUCCESS;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(S_OK, GetModulePath(platform, nullptr, path));
}

// Unregistration keeps what the other bitness's server shares only where there is another
// view: the x64 server always looks in the 32-bit one; the x86 server in the 64-bit one when the
// process runs under WOW64, which it learns from the module seam. The classes key is a test key
// holding the class's InprocServer32 entry of another module.
TEST(OtherViewTest, AnotherModulesEntryIsSeenOnlyWhereThereIsAnotherView) {
    ScopedAppKey app;
    const std::wstring server = app.path() + L"\\" + kClassPath + L"\\InprocServer32";
    const std::wstring other = L"C:\\other\\Corvane.dll";
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRaw(HKEY_CURRENT_USER, server, nullptr, REG_SZ,
                       std::vector<BYTE>(reinterpret_cast<const BYTE*>(other.c_str()),
                                         reinterpret_cast<const BYTE*>(other.c_str() + other.size() + 1))));
    UniqueHkey classes;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, app.path().c_str(), 0, KEY_READ, classes.put()));
    const auto opensWith = [](const FakePlatform& fake, REGSAM view) {
        const auto open = std::find_if(fake.calls.begin(), fake.calls.end(),
                                       [](const RegCall& call) { return call.function == "RegOpenKeyExW"; });
        return fake.CountCalls("RegOpenKeyExW") == 1 && (open->access & view) == view;
    };
    for (const BOOL wow64 : {FALSE, TRUE}) {
        SCOPED_TRACE(wow64 ? "under WOW64" : "not under WOW64");
        FakePlatform fake;
        fake.wow64 = wow64;
#ifdef _WIN64
        EXPECT_EQ(REGSAM(KEY_WOW64_32KEY), OtherRegistryView(fake));
        EXPECT_TRUE(RegisteredInOtherView(fake, fake, classes.get(), CLSID_Stavrel, L"C:\\own\\Corvane.dll"));
        EXPECT_TRUE(opensWith(fake, KEY_WOW64_32KEY));
        EXPECT_EQ(0u, fake.CountCalls("IsWow64Process"));
#else
        EXPECT_EQ(REGSAM(wow64 ? KEY_WOW64_64KEY : 0), OtherRegistryView(fake));
        fake.calls.clear();
        EXPECT_EQ(wow64 != FALSE,
                  RegisteredInOtherView(fake, fake, classes.get(), CLSID_Stavrel, L"C:\\own\\Corvane.dll"));
        EXPECT_EQ(1u, fake.CountCalls("IsWow64Process"));
        if (wow64)
            EXPECT_TRUE(opensWith(fake, KEY_WOW64_64KEY));
        else
            EXPECT_EQ(0u, fake.CountCalls("RegOpenKeyExW"));
#endif
        // The same module in the other view (paths compared without regard to case) is no
        // other registration.
        EXPECT_FALSE(RegisteredInOtherView(fake, fake, classes.get(), CLSID_Stavrel, L"c:\\OTHER\\corvane.dll"));
    }
}

TEST(TypeLibFilePathTest, ReplacesTheFileNameExtensionOnly) {
    struct Case {
        const wchar_t* module;
        const wchar_t* tlb;
        UINT directory;
    };
    const Case cases[] = {
        {L"C:\\dir\\Corvane.dll", L"C:\\dir\\Corvane.tlb", 7},
        {L"C:\\dir.d\\Corvane", L"C:\\dir.d\\Corvane.tlb", 9},
        {L"C:/dir/Corvane.x.dll", L"C:/dir/Corvane.x.tlb", 7},
        {L"C:Corvane.dll", L"C:Corvane.tlb", 2},
        {L"\\\\server\\share\\Corvane.", L"\\\\server\\share\\Corvane.tlb", 15},
        {L"Corvane", L"Corvane.tlb", 0},
    };
    for (const Case& c : cases) {
        SeamBstr tlb(RealMemory());
        ASSERT_EQ(S_OK, TypeLibFilePath(c.module, tlb)) << c.module;
        EXPECT_EQ(std::wstring(c.tlb), BstrText(tlb.get())) << c.module;
        EXPECT_EQ(c.directory, DirectoryLength(c.module)) << c.module;
    }
}

// This server has no category map; a class that has one gets its categories under its key.
TEST(CategoryStepTest, RegistersAndRemovesImplementedAndRequiredCategories) {
    const GUID testClass = {0x0b7c1e52, 0x3f0d, 0x4a8e, {0x9d, 0x21, 0x6a, 0x51, 0xc2, 0x08, 0x77, 0x3e}};
    const GUID implemented = {0x40fc6ed5, 0x2438, 0x11cf, {0xa3, 0xdb, 0x08, 0x00, 0x36, 0xf1, 0x25, 0x02}};
    const GUID required = {0x7dd95801, 0x9882, 0x11cf, {0x9f, 0xa9, 0x00, 0xaa, 0x00, 0x6c, 0x42, 0xc4}};
    const wchar_t* classKey = L"CLSID\\{0B7C1E52-3F0D-4A8E-9D21-6A51C208773E}";
    const std::wstring implementedKey = std::wstring(classKey) +
                                        L"\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}";
    const std::wstring requiredKey = std::wstring(classKey) +
                                     L"\\Required Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
    const CategoryMapEntry map[] = {{CategoryMapEntry::Implemented, &implemented},
                                    {CategoryMapEntry::Required, &required},
                                    {CategoryMapEntry::End, nullptr}};
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    DeleteTree(HKEY_CLASSES_ROOT, classKey);

    EXPECT_EQ(S_OK, UpdateCategories(RealModules(), testClass, nullptr, TRUE));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_EQ(S_OK, UpdateCategories(RealModules(), testClass, map, TRUE));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, implementedKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, requiredKey));
    EXPECT_EQ(S_OK, UpdateCategories(RealModules(), testClass, map, FALSE));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, implementedKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, requiredKey));

    // The manager is created through the module seam; without one there is nothing to do.
    FakePlatform fake;
    fake.failingFunctions = {"CoCreateInstance"};
    EXPECT_EQ(S_OK, UpdateCategories(fake, testClass, map, TRUE));
    EXPECT_EQ(1u, fake.CountCalls("CoCreateInstance"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, implementedKey));

    DeleteTree(HKEY_CLASSES_ROOT, classKey);
    ::CoUninitialize();
}

// The walks over an object map of several classes, on a module object of the test program,
// which carries no type library.
struct WalkLog {
    static std::vector<std::pair<int, BOOL>> calls;
    static int failing;
    template <int N>
    static HRESULT Update(BOOL reg) noexcept {
        calls.emplace_back(N, reg);
        return N == failing ? E_ACCESSDENIED : S_OK;
    }
};
std::vector<std::pair<int, BOOL>> WalkLog::calls;
int WalkLog::failing = 0;

const wchar_t* SelfDescribed() noexcept { return L"registered by other means"; }
const wchar_t* NoDescription() noexcept { return nullptr; }
void NoHook(BOOL) noexcept {}

class RegistrationWalkTest : public testing::Test {
protected:
    void SetUp() override {
        WalkLog::calls.clear();
        WalkLog::failing = 0;
        module_.Attach(::GetModuleHandleW(nullptr), map_);
    }
    void TearDown() override { module_.Detach(); }

    static ObjectMapEntry Entry(const CLSID* clsid, ObjectMapEntry::UpdateRegistryFn update,
                                ObjectMapEntry::DescriptionFn description = &NoDescription) {
        return {clsid, update, nullptr, nullptr, nullptr, 0, description, nullptr, &NoHook};
    }
    Module module_{PlatformSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox(), RealModules(),
                                 RealTypeLibraries()}};
    ObjectMapEntry map_[5] = {Entry(&CLSID_Stavrel, &WalkLog::Update<1>),
                              Entry(&IID_IStavrel, &WalkLog::Update<2>, &SelfDescribed),
                              Entry(&LIBID_CORVANELib, &WalkLog::Update<3>),
                              Entry(&IID_IDispatch, &WalkLog::Update<4>),
                              {}};
};

TEST_F(RegistrationWalkTest, RegistersEachClassInOrderThenTheTypeLibrary) {
    EXPECT_EQ(S_OK, RegisterServer(module_, FALSE));
    using Calls = std::vector<std::pair<int, BOOL>>;
    EXPECT_EQ((Calls{{1, TRUE}, {3, TRUE}, {4, TRUE}}), WalkLog::calls);
    // With the type library: the walk answers what its registration answers.
    WalkLog::calls.clear();
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, RegisterServer(module_, TRUE));
    EXPECT_EQ((Calls{{1, TRUE}, {3, TRUE}, {4, TRUE}}), WalkLog::calls);
}

TEST_F(RegistrationWalkTest, StopsAtTheFirstClassThatFails) {
    WalkLog::failing = 3;
    EXPECT_EQ(E_ACCESSDENIED, RegisterServer(module_, TRUE));
    using Calls = std::vector<std::pair<int, BOOL>>;
    EXPECT_EQ((Calls{{1, TRUE}, {3, TRUE}}), WalkLog::calls);
}

TEST_F(RegistrationWalkTest, UnregistersEveryClassAndReportsNothing) {
    WalkLog::failing = 1;
    EXPECT_EQ(S_OK, UnregisterServer(module_, TRUE));
    using Calls = std::vector<std::pair<int, BOOL>>;
    EXPECT_EQ((Calls{{1, FALSE}, {3, FALSE}, {4, FALSE}}), WalkLog::calls);
}

}  // namespace
}  // namespace corvane::test
