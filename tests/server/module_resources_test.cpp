// The resources the built DLL carries besides the type library: the registration script, the
// version resource and the string table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/constants.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// The registration script, line by line: leading tabs, then the text.
const struct {
    // Depth of the line in the script, written out as that many tab characters.
    int tabs;
    const char* text;
} kScript[] = {
    {0, "HKCR"},
    {0, "{"},
    {1, "Ombrith.Stavrel.1 = s 'Stavrel Class'"},
    {1, "{"},
    {2, "CLSID = s '{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}'"},
    {1, "}"},
    {1, "Ombrith.Stavrel = s 'Stavrel Class'"},
    {1, "{"},
    {2, "CLSID = s '{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}'"},
    {2, "CurVer = s 'Ombrith.Stavrel.1'"},
    {1, "}"},
    {1, "NoRemove CLSID"},
    {1, "{"},
    {2, "ForceRemove {5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035} = s 'Stavrel Class'"},
    {2, "{"},
    {3, "ProgID = s 'Ombrith.Stavrel.1'"},
    {3, "VersionIndependentProgID = s 'Ombrith.Stavrel'"},
    {3, "ForceRemove 'Programmable'"},
    {3, "InprocServer32 = s '%MODULE%'"},
    {3, "{"},
    {4, "val ThreadingModel = s 'Apartment'"},
    {3, "}"},
    {3, "'TypeLib' = s '{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}'"},
    {2, "}"},
    {1, "}"},
    {0, "}"},
};

class ModuleResources : public testing::Test {
protected:
    void SetUp() override {
        // Mapped as a data file, so the DLL's resources can be read without running its DllMain or
        // resolving its imports.
        dll.reset(::LoadLibraryExW(CorvaneDllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(dll);
    }
    // The bytes of a resource in English (United Kingdom); empty when there is none.
    std::string Resource(const wchar_t* type, WORD id) {
        // The language must match: a resource stored only under another language is not found by
        // this lookup.
        HRSRC info = ::FindResourceExW(dll.get(), type, MAKEINTRESOURCEW(id), kEnglishUk);
        HGLOBAL data = info ? ::LoadResource(dll.get(), info) : nullptr;
        const char* p = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
        // The length comes from the resource, since the text has no terminating NUL to stop at.
        // The size is asked for only when p is set, so a failed lookup never reaches it.
        return p ? std::string(p, ::SizeofResource(dll.get(), info)) : std::string();
    }
    UniqueModule dll;
};

// Byte for byte: ASCII, tab indentation, CR LF after every line, no terminating NUL.
TEST_F(ModuleResources, RegistrationScriptIsTheTabulatedText) {
    std::string expected;
    // The entry {1, "}"} becomes one tab, the brace, then CR LF.
    for (const auto& line : kScript) expected += std::string(line.tabs, '\t') + line.text + "\r\n";
    EXPECT_EQ(Resource(L"REGISTRY", 101), expected);
}

TEST_F(ModuleResources, StringHundredIsTheProjectName) {
    wchar_t text[64] = {};
    // The result counts characters without the terminating NUL: 7 for "Corvane".
    EXPECT_EQ(::LoadStringW(dll.get(), 100, text, 64), 7);
    EXPECT_STREQ(text, L"Corvane");
    // Strings are stored in blocks of 16: string 100 is in block 7.
    EXPECT_FALSE(Resource(MAKEINTRESOURCEW(6), 100 / 16 + 1).empty());
}

// Holds the version resource of one file and looks values up in it. The pointers that
// VerQueryValueW returns lead into data_, so each method copies what it needs. An empty data_
// means that the file has no version resource or that reading failed, and every query then reports
// nothing found.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD handle = 0;
        data_.resize(::GetFileVersionInfoSizeW(path.c_str(), &handle));
        if (data_.empty() || !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data_.size()), data_.data()))
            data_.clear();
    }
    // Takes the full path of the entry, unlike String, which adds the string table's path itself.
    bool Has(const std::wstring& name) {
        void* p = nullptr;
        UINT length = 0;
        return !data_.empty() && ::VerQueryValueW(data_.data(), name.c_str(), &p, &length);
    }
    std::wstring String(const wchar_t* name) {
        void* p = nullptr;
        UINT length = 0;
        // The table's name is language and code page in hexadecimal: 0809 is English (United
        // Kingdom) and 04b0 is 1200, Unicode. It has to agree with the pair in the Translation
        // entry.
        std::wstring path = std::wstring(L"\\StringFileInfo\\080904b0\\") + name;
        // A visible marker instead of an empty string, so that a failed comparison tells a missing
        // entry from an empty one.
        if (data_.empty() || !::VerQueryValueW(data_.data(), path.c_str(), &p, &length) || !p) return L"<none>";
        return static_cast<const wchar_t*>(p);
    }
    std::vector<DWORD> Translations() {
        void* p = nullptr;
        UINT length = 0;
        if (data_.empty() || !::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &p, &length)) return {};
        const DWORD* t = static_cast<const DWORD*>(p);
        // For this binary value the length is in bytes, so 4 bytes make one language and code page
        // pair.
        return std::vector<DWORD>(t, t + length / sizeof(DWORD));
    }

private:
    std::vector<BYTE> data_;
};

TEST(ModuleVersion, NamesTheModuleAndMarksItSelfRegistering) {
    VersionInfo info(CorvaneDllPath());
    // Language in the low word, code page in the high word; exactly one pair is expected.
    EXPECT_EQ(info.Translations(), std::vector<DWORD>{MAKELONG(kEnglishUk, 1200)});
    EXPECT_EQ(info.String(L"FileDescription"), L"Corvane Module");
    EXPECT_EQ(info.String(L"OriginalFilename"), L"Corvane.DLL");
    EXPECT_EQ(info.String(L"Comments"), L"ActiveX component to store and retrieve a named user key value");
    EXPECT_TRUE(info.Has(L"\\StringFileInfo\\080904b0\\OLESelfRegister"));
    // Shows that Has can answer no, without which the check before it would prove little.
    EXPECT_FALSE(info.Has(L"\\StringFileInfo\\080904b0\\NoSuchEntry"));
}

}  // namespace
}  // namespace corvane::test
