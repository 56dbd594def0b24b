// The judgement on Windows on Arm, where the one 64-bit registry view serves ARM64 hosts and x64
// hosts (emulated), each loading only its own build: from facts made up in a table, as the
// ARM64 check sees them with both DLLs at hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "check/diagnosis.h"
#include "check/identifiers.h"
#include "check/report.h"

namespace corvane::check {
namespace {

const std::wstring kArm64Dll = L"C:\\Program Files\\Ombrith\\Corvane\\Corvane.dll";
const std::wstring kX64Dll = L"C:\\SDK\\bin\\x64\\Corvane.dll";
const std::wstring kX86Dll = L"C:\\Program Files (x86)\\Ombrith\\Corvane\\Corvane.dll";
const std::wstring kRegsvr64 = L"C:\\Windows\\System32\\regsvr32.exe";

FileFacts Dll(const std::wstring& path, Machine machine) {
    return {path, true, true, true, machine, L"1.0.0.1", kCompany, kProduct, kProduct};
}

HiveFacts Registered(const FileFacts& dll) {
    HiveFacts hive;
    hive.cls = {true, dll.path, dll, L"Apartment", LibraryIdText()};
    hive.progId = {true, ClassIdText(), kProgId1};
    hive.progId1 = {true, ClassIdText(), L""};
    hive.typeLib = {true, dll.path, dll};
    return hive;
}

// The ARM64 MSI's state: ARM64 in the 64-bit view, x86 in the 32-bit one; the SDK's x64 DLL found.
Facts OnArm(Machine registered64) {
    Facts f;
    f.checkVersion = L"1.0.0.1";
    f.ownBitness = 64;
    f.windows64 = f.windowsOnArm = true;
    f.windowsDir = L"C:\\Windows";
    const FileFacts dll64 = Dll(registered64 == Machine::Arm64 ? kArm64Dll : kX64Dll, registered64);
    f.views = {{32, Registered(Dll(kX86Dll, Machine::X86)), {}}, {64, Registered(dll64), {}}};
    f.candidates = {Dll(kArm64Dll, Machine::Arm64), Dll(kX64Dll, Machine::X64)};
    f.live.ran = true;
    f.live.progId = f.live.progId1 = f.live.create = f.live.names = f.live.putGet = {true, S_OK};
    f.live.progIdClsid = f.live.progId1Clsid = ClassIdText();
    f.live.valueMatched = true;
    return f;
}

struct Case {
    const char* name;
    std::function<Facts()> make;
    bool works64;
    int exitCode;
    const wchar_t* says;  // a part of the 64-bit hosts' choice, or of the first problem when there is one
    std::wstring fix;     // the choice's command, or the first problem's fix
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"ARM64 DLL registered: serves ARM64 hosts, names the x64 DLL for x64 hosts", [] { return OnArm(Machine::Arm64); },
     true, 0, L"the ARM64 DLL serves ARM64 hosts (cscript, wscript, PowerShell); x64 hosts cannot load it",
     kRegsvr64 + L" \"" + kX64Dll + L"\""},
    {"x64 DLL registered: serves x64 hosts, names the ARM64 DLL for ARM64 hosts", [] { return OnArm(Machine::X64); },
     true, 0, L"the x64 DLL serves x64 hosts (emulated); ARM64 hosts (cscript, wscript, PowerShell) cannot",
     kRegsvr64 + L" \"" + kArm64Dll + L"\""},
    {"ARM64 DLL registered, no x64 DLL at hand: the SDK's",
     [] {
         Facts f = OnArm(Machine::Arm64);
         f.candidates.pop_back();
         return f;
     },
     true, 0, L"register the x64 DLL instead: the x64 DLL of the SDK (bin\\x64)", L""},
    {"x64 DLL registered, no ARM64 DLL at hand: the ARM64 MSI",
     [] {
         Facts f = OnArm(Machine::X64);
         f.candidates.erase(f.candidates.begin());
         return f;
     },
     true, 0, L"register the ARM64 DLL instead: msiexec /i Corvane-1.0.0.1-arm64.msi", L""},
    {"nothing in the 64-bit view: the ARM64 DLL registered, though the x64 one comes first",
     [] {
         Facts f = OnArm(Machine::Arm64);
         f.views[1].machine.cls = ClassEntry{};
         std::swap(f.candidates[0], f.candidates[1]);
         f.live.create.hr = REGDB_E_CLASSNOTREG;
         return f;
     },
     false, 3, L"not registered in the 64-bit registry view", kRegsvr64 + L" \"" + kArm64Dll + L"\""},
    {"ARM64 DLL in the 64-bit view of x64 Windows: the wrong build",
     [] {
         Facts f = OnArm(Machine::Arm64);
         f.windowsOnArm = false;
         f.live.create.hr = HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
         return f;
     },
     false, 5, L"is not the x64 build (it is the 64-bit ARM64 build)", kRegsvr64 + L" \"" + kX64Dll + L"\""},
    {"ARM64 DLL in the 32-bit view: the wrong build there too",
     [] {
         Facts f = OnArm(Machine::Arm64);
         f.views[0].machine.cls.file = f.views[1].machine.cls.file;
         return f;
     },
     true, 5, L"is not the x86 build (it is the 64-bit ARM64 build)", L"msiexec /i Corvane-1.0.0.1-arm64.msi"},
};

class WindowsOnArmTest : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsOnArmTest, NamesTheBuildEachHostLoads) {
    const Case& c = GetParam();
    const Facts facts = c.make();
    const Diagnosis d = Diagnose(facts);
    ASSERT_EQ(d.hosts.size(), 2u);
    EXPECT_EQ(d.hosts[1].works, c.works64);
    EXPECT_EQ(d.exitCode, c.exitCode);
    // The choice is named wherever 64-bit hosts load the registered DLL, and only there.
    EXPECT_EQ(d.armChoice.empty(), !c.works64) << testing::PrintToString(d.armChoice);
    if (c.exitCode == 0) {
        EXPECT_TRUE(d.problems.empty()) << testing::PrintToString(d.problems.front().text);
        const std::wstring& choice = d.armChoice;
        EXPECT_NE(choice.find(c.says), std::wstring::npos) << testing::PrintToString(choice);
        if (!c.fix.empty()) EXPECT_EQ(choice.substr(choice.size() - c.fix.size()), c.fix);
        EXPECT_NE(TextReport(facts, d).find(L"\n   Windows on Arm: " + choice + L"\n"), std::wstring::npos);
        return;
    }
    ASSERT_FALSE(d.problems.empty());
    EXPECT_NE(d.problems.front().text.find(c.says), std::wstring::npos)
        << testing::PrintToString(d.problems.front().text);
    EXPECT_EQ(d.problems.front().fix, c.fix);
}

INSTANTIATE_TEST_SUITE_P(States, WindowsOnArmTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane::check
