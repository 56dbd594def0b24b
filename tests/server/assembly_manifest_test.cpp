// The side-by-side assembly manifest that the build puts beside the DLL
// (Ombrith.Corvane.manifest), for registration-free activation, and the one version that it
// and the DLL's version resource carry.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvane.h"
#include "corvane_version.h"
#include "support/constants.h"
#include "support/test_env.h"

namespace corvane::test {
namespace {

// Returns an empty string when the file can't be opened, so a missing manifest shows up as a
// failed comparison and not as a crash. Binary mode keeps carriage returns, so line endings count
// in that comparison too.
std::string ReadFile(const std::wstring& path) {
    std::string text;
    if (FILE* file = ::_wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// The registry form has braces and takes 38 characters plus the terminator, so 40 is enough. It is
// all ASCII, which makes the character by character narrowing lossless.
std::string GuidText(REFGUID guid) {
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return std::string(text, text + ::lstrlenW(text));
}

// A false found means either that no version block could be read or that the file and product
// numbers differ; in the second case the numbers and texts are still filled in.
struct FileVersion {
    bool found = false;
    WORD numbers[4] = {};
    std::wstring fileVersionText, productVersionText;
};

FileVersion ReadFileVersion(const std::wstring& path) {
    FileVersion version;
    DWORD handle = 0;
    // The size is 0 when the file is missing or has no version resource, which leaves the vector
    // empty and ends the read below.
    std::vector<BYTE> data(::GetFileVersionInfoSizeW(path.c_str(), &handle));
    if (data.empty() || !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
        return version;
    void* p = nullptr;
    UINT length = 0;
    // The root query gives the fixed block. The pointer it returns points into data, so nothing
    // read through it may outlive this function.
    if (!::VerQueryValueW(data.data(), L"\\", &p, &length) || length < sizeof(VS_FIXEDFILEINFO)) return version;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    version.found = fixed->dwFileVersionMS == fixed->dwProductVersionMS &&
                    fixed->dwFileVersionLS == fixed->dwProductVersionLS;
    version.numbers[0] = HIWORD(fixed->dwFileVersionMS);
    version.numbers[1] = LOWORD(fixed->dwFileVersionMS);
    version.numbers[2] = HIWORD(fixed->dwFileVersionLS);
    version.numbers[3] = LOWORD(fixed->dwFileVersionLS);
    auto text = [&](const wchar_t* name) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\080904b0\\") + name;
        return ::VerQueryValueW(data.data(), query.c_str(), &p, &length) && p ? static_cast<const wchar_t*>(p)
                                                                              : L"<none>";
    };
    version.fileVersionText = text(L"FileVersion");
    version.productVersionText = text(L"ProductVersion");
    return version;
}

TEST(VersionTest, VersionResourceCarriesTheProjectVersionInBothForms) {
    FileVersion version = ReadFileVersion(CorvaneDllPath());
    ASSERT_TRUE(version.found) << "no version resource, or file and product versions differ";
    // Brace initialization rejects a constant that doesn't fit a WORD, so a version number above
    // 65535 stops the build here.
    const WORD project[4] = {CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH,
                             CORVANE_VERSION_TWEAK};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(project[i], version.numbers[i]) << "number " << i;
    // The texts keep the resource's own form: the four numbers joined by ", ".
    wchar_t expected[64];
    std::swprintf(expected, 64, L"%u, %u, %u, %u", version.numbers[0], version.numbers[1], version.numbers[2],
                  version.numbers[3]);
    EXPECT_EQ(std::wstring(expected), version.fileVersionText);
    EXPECT_EQ(std::wstring(expected), version.productVersionText);
}

// Exactly these elements: the assembly's identity, the DLL, its class with both ProgIDs, and
// its type library; the identifiers from the interface definition, the version from the DLL.
TEST(AssemblyManifestTest, DescribesTheDllWithTheIdentifiersOfTheInterfaceDefinition) {
    FileVersion version = ReadFileVersion(CorvaneDllPath());
    ASSERT_TRUE(version.found);
    char versionText[32];
    std::snprintf(versionText, sizeof versionText, "%u.%u.%u.%u", version.numbers[0], version.numbers[1],
                  version.numbers[2], version.numbers[3]);
    const std::string arch = kManifestArchitecture;
    const std::string clsid = GuidText(CLSID_Stavrel), libid = GuidText(LIBID_CORVANELib);
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
                                 "  <assemblyIdentity type=\"win32\" name=\"Ombrith.Corvane\" version=\"" +
                                 std::string(versionText) + "\" processorArchitecture=\"" + arch +
                                 "\"/>\n"
                                 "  <file name=\"Corvane.dll\">\n"
                                 "    <comClass clsid=\"" +
                                 clsid + "\" threadingModel=\"Apartment\" progid=\"Ombrith.Stavrel.1\" tlbid=\"" +
                                 libid +
                                 "\" description=\"Stavrel Class\">\n"
                                 "      <progid>Ombrith.Stavrel</progid>\n"
                                 "    </comClass>\n"
                                 "    <typelib tlbid=\"" +
                                 libid +
                                 "\" version=\"1.0\" helpdir=\"\"/>\n"
                                 "  </file>\n"
                                 "</assembly>\n";
    EXPECT_EQ(expected, ReadFile(ProgramDirectory() + L"Ombrith.Corvane.manifest"));
}

}  // namespace
}  // namespace corvane::test
