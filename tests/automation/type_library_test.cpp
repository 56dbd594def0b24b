// The type library the built DLL carries: every attribute, type and member as loaded by the
// system, and the parts of its image that the system's interfaces do not show.
#include <gtest/gtest.h>

#include "corvane.h"
#include "msft_image.h"
#include "support/constants.h"
#include "support/test_env.h"
#include "type_library_checks.h"

namespace corvane::test {
namespace {

TEST(TypeLibrary, EmbeddedLibraryHoldsEveryAttributeAndMember) {
    ComPtr<ITypeLib> lib = LoadDllTypeLib();
    ExpectStavrelLibrary(lib.get());
}

TEST(TypeLibrary, IsResourceTypelibOneInEnglishUk) {
    MsftImage image(MsftImage::ResourceBytes(CorvaneDllPath(), 1, kEnglishUk));
    EXPECT_TRUE(image.valid());
    EXPECT_TRUE(MsftImage::ResourceBytes(CorvaneDllPath(), 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)).empty());
}

// stdole2.tlb is the only library imported, and IDispatch the only type taken from it.
TEST(TypeLibrary, ImportsOnlyIDispatchFromStdole2) {
    MsftImage image(MsftImage::ResourceBytes(CorvaneDllPath(), 1, kEnglishUk));
    ASSERT_TRUE(image.valid());
    std::vector<ImportedLibrary> libs = image.ImportedLibraries();
    ASSERT_EQ(libs.size(), 1u);
    EXPECT_EQ(libs[0].file, "stdole2.tlb");
    EXPECT_EQ(libs[0].libid, kStdOleLibid);
    EXPECT_EQ(libs[0].major, 2);
    EXPECT_EQ(libs[0].minor, 0);
    EXPECT_EQ(libs[0].lcid, 0u);
    EXPECT_EQ(image.ImportedTypes(), std::vector<GUID>{IID_IDispatch});
}

TEST(TypeLibrary, StoresTheTypeFlags) {
    MsftImage image(MsftImage::ResourceBytes(CorvaneDllPath(), 1, kEnglishUk));
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.TypeFlags(0), TYPEFLAG_FCANCREATE);
    EXPECT_EQ(image.TypeFlags(1), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
}

// pVal is the only parameter name stored: the value of every property put has none.
TEST(TypeLibrary, StoresPValAndNoPutParameterName) {
    MsftImage image(MsftImage::ResourceBytes(CorvaneDllPath(), 1, kEnglishUk));
    ASSERT_TRUE(image.valid());
    const std::vector<std::vector<std::string>> p{{"pVal"}, {""}, {"pVal"}, {""}, {"pVal"}, {""},
                                                  {"pVal"}, {""}, {"pVal"}, {""}, {"pVal"}};
    EXPECT_EQ(image.ParameterNames(1), p);
}

}  // namespace
}  // namespace corvane::test
