// The gathering: the class's entries read from a scratch registry tree, and files of each kind
// read for their architecture, DLL flag and version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check/file_facts.h"
#include "check/identifiers.h"
#include "check/registry_facts.h"
#include "support/registry_sandbox.h"
#include "support/test_env.h"

namespace corvane::check {
namespace {

using test::Utf16Bytes;
using test::WriteRaw;

void Text(const std::wstring& key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    ASSERT_EQ(WriteRaw(HKEY_CURRENT_USER, L"Software\\Classes\\" + key, name, type, Utf16Bytes(text)), ERROR_SUCCESS);
}

TEST(ReadHiveTest, ReadsEveryEntryOfTheClass) {
    test::RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.ok());
    const std::wstring cls = L"CLSID\\" + ClassIdText();
    const std::wstring lib = L"TypeLib\\" + LibraryIdText() + L"\\1.0\\0\\";
    Text(cls, nullptr, L"Stavrel Class");
    Text(cls + L"\\InprocServer32", nullptr, L"\"C:\\Tools\\Corvane.dll\"");  // the loader takes quotes
    Text(cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    Text(cls + L"\\TypeLib", nullptr, LibraryIdText());
    Text(L"Ombrith.Stavrel\\CLSID", nullptr, L"{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}");
    Text(L"Ombrith.Stavrel\\CurVer", nullptr, L"Ombrith.Stavrel.2");
    Text(L"Ombrith.Stavrel.2\\CLSID", nullptr, L"{11111111-2222-3333-4444-555555555555}");
    Text(lib + L"win32", nullptr, L"%SystemRoot%\\x86.dll", REG_EXPAND_SZ);
    Text(lib + L"win64", nullptr, L"C:\\x64.dll");
    Text(L"Interface\\" + InterfaceIdText() + L"\\ProxyStubClsid32", nullptr,
         L"{00020424-0000-0000-C000-000000000046}");

    const HiveFacts h = ReadHive(HKEY_CURRENT_USER, L"Software\\Classes", 0, 0, 32);
    EXPECT_TRUE(h.cls.present);
    EXPECT_EQ(h.cls.server, L"C:\\Tools\\Corvane.dll");
    EXPECT_EQ(h.cls.file.path, L"C:\\Tools\\Corvane.dll");
    EXPECT_EQ(h.cls.threadingModel, L"Apartment");
    EXPECT_EQ(h.cls.typeLib, LibraryIdText());
    EXPECT_TRUE(h.progId.present);
    EXPECT_EQ(h.progId.clsid, L"{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}");
    EXPECT_EQ(h.progId.curVer, L"Ombrith.Stavrel.2");
    EXPECT_EQ(h.curVerTarget.clsid, L"{11111111-2222-3333-4444-555555555555}");
    EXPECT_FALSE(h.progId1.present);
    EXPECT_TRUE(h.typeLib.present);
    wchar_t root[MAX_PATH];
    ASSERT_GT(::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH), 0u);
    EXPECT_EQ(h.typeLib.path, std::wstring(root) + L"\\x86.dll");
    EXPECT_TRUE(h.iface.present);
    EXPECT_EQ(h.iface.proxyStub, L"{00020424-0000-0000-C000-000000000046}");
    EXPECT_TRUE(h.iface.typeLib.empty());
    // The 64-bit hosts' entry of the same type library.
    EXPECT_EQ(ReadHive(HKEY_CURRENT_USER, L"Software\\Classes", 0, 0, 64).typeLib.path, L"C:\\x64.dll");
}

TEST(ReadHiveTest, NothingRegisteredReadsAsAbsent) {
    test::RegistrySandbox sandbox;
    ASSERT_TRUE(sandbox.ok());
    Text(L"CLSID\\{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}", nullptr, L"another class");
    const HiveFacts h = ReadHive(HKEY_CURRENT_USER, L"Software\\Classes", 0, 0, 64);
    EXPECT_FALSE(h.cls.present || h.progId.present || h.progId1.present || h.typeLib.present || h.iface.present);
    EXPECT_FALSE(ReadHive(HKEY_CURRENT_USER, L"Software\\NoSuchClasses", 0, 0, 64).cls.present);
}

std::wstring ScratchFile(const char* name, const std::string& bytes) {
    const std::wstring path = test::ProgramDirectory() + L"check_test_" + std::wstring(name, name + strlen(name));
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    return path;
}

// A PE header and nothing else: enough to tell the machine and the DLL flag.
std::string ImageHeaders(WORD machine, WORD characteristics) {
    std::string bytes(0x80 + 4 + sizeof(IMAGE_FILE_HEADER), '\0');
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = 0x80;
    memcpy(&bytes[0], &dos, sizeof dos);
    const DWORD signature = IMAGE_NT_SIGNATURE;
    memcpy(&bytes[0x80], &signature, 4);
    IMAGE_FILE_HEADER header{};
    header.Machine = machine;
    header.Characteristics = characteristics;
    memcpy(&bytes[0x84], &header, sizeof header);
    return bytes;
}

// The build these tests run as, the machine of their own Corvane.dll.
constexpr Machine kOwnMachine =
#if defined(__aarch64__)
    Machine::Arm64;
#else
    sizeof(void*) == 8 ? Machine::X64 : Machine::X86;
#endif

TEST(ReadFileFactsTest, TellsDllsOfEachArchitectureFromOtherFiles) {
    const FileFacts own = ReadFileFacts(test::CorvaneDllPath(), false);
    EXPECT_TRUE(own.present && own.readable && own.isDll);
    EXPECT_EQ(own.machine, kOwnMachine);
    EXPECT_EQ(own.version, CORVANE_TEST_VERSION);
    // Whose DLL it is, from its version resource, read without VERSION.dll.
    EXPECT_EQ(own.company, kCompany);
    EXPECT_EQ(own.product, kProduct);
    EXPECT_EQ(own.description, L"Corvane Module");
    // A system DLL names its own maker.
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const FileFacts ole32 = ReadFileFacts(std::wstring(system) + L"\\ole32.dll", false);
    EXPECT_FALSE(ole32.version.empty());
    EXPECT_NE(ole32.product, kProduct);

    struct {
        const char* name;
        std::string bytes;
        bool isDll;
        Machine machine;
    } const files[] = {
        {"x86.dll", ImageHeaders(IMAGE_FILE_MACHINE_I386, IMAGE_FILE_DLL), true, Machine::X86},
        {"x64.dll", ImageHeaders(IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE), true,
         Machine::X64},
        {"arm64.dll", ImageHeaders(IMAGE_FILE_MACHINE_ARM64, IMAGE_FILE_DLL), true, Machine::Arm64},
        {"arm.dll", ImageHeaders(IMAGE_FILE_MACHINE_ARMNT, IMAGE_FILE_DLL), true, Machine::Other},
        {"x64.exe", ImageHeaders(IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_EXECUTABLE_IMAGE), false, Machine::X64},
        {"text.dll", "not a program at all", false, Machine::Unknown},
        {"empty.dll", "", false, Machine::Unknown},
    };
    for (const auto& f : files) {
        const std::wstring path = ScratchFile(f.name, f.bytes);
        const FileFacts facts = ReadFileFacts(path, true);
        EXPECT_TRUE(facts.present && facts.readable) << f.name;
        EXPECT_EQ(facts.isDll, f.isDll) << f.name;
        EXPECT_EQ(facts.machine, f.machine) << f.name;
        EXPECT_TRUE(facts.version.empty()) << f.name;
        ::DeleteFileW(path.c_str());
    }
    // A path without a folder is not looked up in this process's current folder, where the DLL is.
    wchar_t here[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, here), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(test::ProgramDirectory().c_str()));
    const FileFacts relative = ReadFileFacts(L"Corvane.dll", false);
    ::SetCurrentDirectoryW(here);
    EXPECT_FALSE(relative.present || relative.isDll);
    EXPECT_TRUE(relative.version.empty());
    const FileFacts missing = ReadFileFacts(test::ProgramDirectory() + L"no such file.dll", false);
    EXPECT_FALSE(missing.present || missing.readable || missing.isDll);
    EXPECT_FALSE(ReadFileFacts(test::ProgramDirectory(), false).present);  // a folder is not a file
}

// A DLL whose path is longer than hosts load a DLL by is still read whole, through the form of
// the path that allows the length: still recognised as Corvane's.
TEST(ReadFileFactsTest, ReadsADllByAPathLongerThanHostsLoadBy) {
    const std::wstring top = test::ProgramDirectory() + L"check_test_long";
    std::vector<std::wstring> folders{top};
    while (folders.back().size() <= kLongestHostPath)
        folders.push_back(folders.back() + L"\\a-folder-with-a-long-name");
    for (const std::wstring& folder : folders) {
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::wstring path = folders.back() + L"\\Corvane.dll";
    ASSERT_TRUE(::CopyFileW(test::CorvaneDllPath().c_str(), (L"\\\\?\\" + path).c_str(), FALSE));
    const FileFacts facts = ReadFileFacts(path, false);
    ::DeleteFileW((L"\\\\?\\" + path).c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        ::RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
    }
    EXPECT_GT(path.size(), kLongestHostPath);
    EXPECT_EQ(facts.path, path);
    EXPECT_TRUE(facts.present && facts.readable && facts.isDll);
    EXPECT_EQ(facts.machine, kOwnMachine);
    EXPECT_EQ(facts.version, CORVANE_TEST_VERSION);
    EXPECT_EQ(facts.company, kCompany);
    EXPECT_EQ(facts.product, kProduct);
}

}  // namespace
}  // namespace corvane::check
