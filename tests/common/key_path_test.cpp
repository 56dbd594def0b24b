// Key paths as the classes keys spell them, and a part that does not fit failing the whole path.
#include <gtest/gtest.h>

#include <string>

#include "common/key_path.h"

namespace corvane::test {
namespace {

constexpr GUID kGuid = {0x73F0C2D9, 0x6B18, 0x4E5A, {0x8C, 0x37, 0xA9, 0x4D, 0x1E, 0x60, 0xB5, 0x82}};

TEST(KeyPath, JoinsNamesGuidsAndHexNumbersAsTheRegistrySpellsThem) {
    EXPECT_STREQ(L"CLSID\\{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}\\InprocServer32",
                 KeyPath(L"CLSID").Add(kGuid).Add(L"InprocServer32").get());
    EXPECT_STREQ(L"TypeLib\\{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}\\a.1f\\409\\win64",
                 KeyPath(L"TypeLib").Add(kGuid).AddHex({10, 31}).AddHex({0x409}).Add(L"win64").get());
    EXPECT_STREQ(L"Software\\Classes\\Interface", KeyPath(L"Software\\Classes").Add(L"Interface").get());
    EXPECT_STREQ(L"{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}", KeyPath().Add(kGuid).get());
}

TEST(KeyPath, APartThatDoesNotFitFailsThePathAndEveryPartAfterIt) {
    const std::wstring longest(255, L'x');  // with its NUL, the whole buffer
    EXPECT_STREQ(longest.c_str(), KeyPath(longest.c_str()).get());
    KeyPath full(longest.c_str());
    EXPECT_FALSE(full.Add(L"").ok()) << "no room for the backslash";
    EXPECT_EQ(nullptr, full.get());
    EXPECT_FALSE(full.Add(L"more").ok());
    EXPECT_EQ(nullptr, KeyPath(std::wstring(256, L'x').c_str()).get());
    EXPECT_EQ(nullptr, KeyPath(std::wstring(210, L'x').c_str()).Add(kGuid).Add(L"InprocServer32").get());
    EXPECT_EQ(nullptr, KeyPath(nullptr).get());
}

}  // namespace
}  // namespace corvane::test
