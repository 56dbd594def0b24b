// End to end, in this architecture, with nothing registered: a program finds Stavrel through
// the Ombrith.Corvane assembly that its application manifest depends on, with Corvane.dll and
// Ombrith.Corvane.manifest in the program's folder. Without that dependency the same folder
// gives the class-not-registered errors.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "server_entries.h"
#include "support/test_env.h"
#include "user_entries.h"

namespace corvane::test {
namespace {

std::string Hr(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c < 128 ? c : '?');
    return out;
}

// A folder below %TEMP% with copies of files of the build, removed with them at the end.
class AppFolder {
public:
    explicit AppFolder(const wchar_t* name) {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        directory_ = std::wstring(temp) + L"corvane-" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        ::CreateDirectoryW(directory_.c_str(), nullptr);
    }
    ~AppFolder() {
        for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(directory_.c_str());
    }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    // Copies `source` in as `name`; a file of the build's output folder when `source` is a bare name.
    bool Add(const std::wstring& source, const std::wstring& name) {
        files_.push_back(directory_ + name);
        const std::wstring from = source.find_first_of(L"\\/") == std::wstring::npos ? ProgramDirectory() + source
                                                                                     : source;
        return ::CopyFileW(from.c_str(), files_.back().c_str(), FALSE);
    }
    bool Add(const std::wstring& name) { return Add(name, name); }
    // The DLL and the assembly manifest beside it.
    bool AddAssembly() { return Add(L"Corvane.dll") && Add(L"Ombrith.Corvane.manifest"); }
    std::wstring path(const std::wstring& name) const { return directory_ + name; }

private:
    std::wstring directory_;
    std::vector<std::wstring> files_;
};

const wchar_t kClient[] = L"corvane_regfree_client.exe";

class RegistrationFreeTest : public testing::Test {
protected:
    // Nothing of the server may be registered, machine-wide or per user: the other tests of the
    // suite register in this prefix too, under the same lock as these.
    void SetUp() override {
        RemoveServerEntries();
        RemoveUserServerEntries();
        ASSERT_EQ(std::vector<std::wstring>(), MachineServerKeys());
        ASSERT_EQ(Tree(), UserServerTrees());
    }
    void TearDown() override {
        EXPECT_EQ(std::vector<std::wstring>(), MachineServerKeys()) << "activation registered something";
        EXPECT_EQ(Tree(), UserServerTrees()) << "activation registered something";
    }

    std::map<std::string, std::string> RunClient(const AppFolder& folder, const std::wstring& application) {
        ProgramResult run = RunProgram(L"\"" + folder.path(kClient) + L"\" \"" + application + L"\"");
        EXPECT_TRUE(run.finished) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(run.Done()) << run.output;
        return run.Values();
    }
};

TEST_F(RegistrationFreeTest, ClientFindsClassProgIdsAndTypeLibraryThroughTheAssembly) {
    AppFolder folder(L"regfree-with");
    ASSERT_TRUE(folder.AddAssembly());
    ASSERT_TRUE(folder.Add(kClient));
    ASSERT_TRUE(folder.Add(CORVANE_TEST_APP_MANIFEST, std::wstring(kClient) + L".manifest"));
    ScopedAppKey app;

    std::map<std::string, std::string> v = RunClient(folder, app.name());
    EXPECT_EQ(Hr(S_OK), v["clsid"]);
    // An activation context may answer a CLSID of its own making for a ProgID (Wine does);
    // what counts is that it creates the class.
    EXPECT_EQ(Hr(S_OK), v["progid"]);
    EXPECT_EQ(Hr(S_OK), v["progid1"]);
    EXPECT_NE("none", v["progid_clsid"]);
    EXPECT_NE("none", v["progid1_clsid"]);
    EXPECT_EQ(Hr(S_OK), v["typelib"]);
    EXPECT_EQ(Hr(S_OK), v["late"]);
    EXPECT_EQ("no registry entries", v["late_value"]);
    EXPECT_EQ(Narrow(folder.path(L"Corvane.dll")), v["dll"]);

    // The late-bound write really reached the user's key.
    RawValue stored = ReadRaw(HKEY_CURRENT_USER, app.path(), L"RegistrationFree");
    EXPECT_EQ(REG_SZ, stored.type);
    EXPECT_EQ(Utf16Bytes(L"no registry entries"), stored.data);
}

TEST_F(RegistrationFreeTest, WithoutTheApplicationManifestTheClassIsNotFound) {
    AppFolder folder(L"regfree-without");
    ASSERT_TRUE(folder.AddAssembly());
    ASSERT_TRUE(folder.Add(kClient));
    ScopedAppKey app;

    std::map<std::string, std::string> v = RunClient(folder, app.name());
    EXPECT_EQ(Hr(REGDB_E_CLASSNOTREG), v["clsid"]);
    EXPECT_EQ(Hr(CO_E_CLASSSTRING), v["progid"]);
    EXPECT_EQ(Hr(CO_E_CLASSSTRING), v["progid1"]);
    EXPECT_EQ(Hr(TYPE_E_LIBNOTREGISTERED), v["typelib"]);
    EXPECT_EQ(Hr(REGDB_E_CLASSNOTREG), v["late"]);
    EXPECT_EQ("", v["dll"]);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, app.path()));
}

// The sample embeds its application manifest; the same program built without one fails.
TEST_F(RegistrationFreeTest, SampleRunsFromAFolderWithTheDllAndItsManifest) {
    AppFolder folder(L"regfree-sample");
    ASSERT_TRUE(folder.AddAssembly());
    ASSERT_TRUE(folder.Add(L"corvane_regfree_sample.exe"));
    ASSERT_TRUE(folder.Add(L"corvane_sample_client.exe"));
    const std::wstring sampleKey = L"Software\\Ombrith\\CorvaneSample";
    DeleteTree(HKEY_CURRENT_USER, sampleKey);

    ProgramResult sample = RunProgram(L"\"" + folder.path(L"corvane_regfree_sample.exe") + L"\"");
    ASSERT_TRUE(sample.finished) << sample.output;
    EXPECT_EQ(0u, sample.exitCode) << sample.output;
    EXPECT_NE(std::string::npos, sample.output.find("stored:   Hello from C++, %USERNAME%")) << sample.output;
    RawValue stored = ReadRaw(HKEY_CURRENT_USER, sampleKey, L"Greeting");
    EXPECT_EQ(REG_EXPAND_SZ, stored.type);
    DeleteTree(HKEY_CURRENT_USER, sampleKey);

    ProgramResult plain = RunProgram(L"\"" + folder.path(L"corvane_sample_client.exe") + L"\"");
    ASSERT_TRUE(plain.finished) << plain.output;
    EXPECT_EQ(1u, plain.exitCode) << plain.output;
    EXPECT_NE(std::string::npos, plain.output.find("neither registered")) << plain.output;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, sampleKey));
}

}  // namespace
}  // namespace corvane::test
